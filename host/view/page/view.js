// The live view's page: orbits the camera, sets the scene's values and shows each picture the
// server draws. One picture request is under way at a time; whatever changes meanwhile goes
// into the next one, so the picture follows the latest camera and values.
'use strict';

const FAMILY_COLORS = {
  QuilloSilhouette: '#111111', QuilloCrease: '#d62728', QuilloBoundary: '#1f77b4',
  QuilloCluster: '#9467bd', QuilloIntersection: '#2ca02c',
};

const view = {
  scene: null,     // GET /api/scene
  camera: null,    // the camera of the next picture (null: the frame's own)
  cameraEpoch: 0,  // counts the times the camera went back to the frame's own
  frame: 1,
  hidden: 'remove',
  lines: new Set(),
  values: {},      // the values changed here, by "node.Port"
  svg: '',         // the last picture
  pictures: 0,     // pictures shown so far
  busy: false,     // a picture request is under way
  again: false,    // something changed while it was
};

const $ = (id) => document.getElementById(id);

function showStatus(text) { $('status').textContent = text || ''; }

function markState() {
  document.body.dataset.busy = view.busy || view.again ? '1' : '0';
  document.body.dataset.pictures = String(view.pictures);
}

function requestBody() {
  const body = {
    frame: view.frame,
    hidden: view.hidden,
    lines: view.scene.lines.map((l) => l.label).filter((l) => view.lines.has(l)),
    values: view.values,
  };
  if (view.camera) body.camera = view.camera;
  return JSON.stringify(body);
}

async function post(path, body) {
  const response = await fetch(path, {
    method: 'POST', headers: {'Content-Type': 'application/json'}, body: body,
  });
  const text = await response.text();
  if (!response.ok) {
    let message = text;
    try { message = JSON.parse(text).error; } catch (e) { /* the text as it is */ }
    const error = new Error(message);
    error.status = response.status;
    throw error;
  }
  return text;
}

// Asks for a picture of the current state, or, while one is under way, for one more after it.
function redraw() {
  if (view.busy) {
    view.again = true;
    markState();
    return;
  }
  view.busy = true;
  view.again = false;
  markState();
  const started = performance.now();
  const epoch = view.cameraEpoch;
  post('/api/picture', requestBody())
    .then((text) => {
      const answer = JSON.parse(text);
      // Asked without a camera (the frame's own): the next moves start from the one it used.
      if (!view.camera && epoch === view.cameraEpoch) view.camera = answer.camera;
      show(answer, performance.now() - started);
      showStatus(answer.warnings.join('\n'));
    })
    .catch((e) => { if (e.status !== 409) showStatus(e.message); })
    .finally(() => {
      view.busy = false;
      if (view.again) redraw();
      markState();
    });
}

function show(answer, roundTrip) {
  view.svg = answer.svg;
  const picture = $('picture');
  const old = picture.src;
  picture.src = URL.createObjectURL(new Blob([answer.svg], {type: 'image/svg+xml'}));
  if (old) URL.revokeObjectURL(old);
  const t = answer.times;
  $('times').textContent =
      `evaluation ${t.evaluate.toFixed(1)} ms · hidden lines ${t.visibility.toFixed(1)} ms · ` +
      `drawing ${t.draw.toFixed(1)} ms · round trip ${roundTrip.toFixed(0)} ms`;
  view.pictures += 1;
}

// Vectors.
const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const add = (a, b) => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const scale = (a, s) => [a[0] * s, a[1] * s, a[2] * s];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const length = (a) => Math.sqrt(dot(a, a));
const unit = (a) => scale(a, 1 / (length(a) || 1));
// `v` turned by `angle` radians about the unit axis `k`.
function rotate(v, k, angle) {
  const c = Math.cos(angle), s = Math.sin(angle);
  return add(add(scale(v, c), scale(cross(k, v), s)), scale(k, dot(k, v) * (1 - c)));
}

// The camera's right and up directions on the screen.
function screenAxes(c) {
  const forward = unit(sub(c.target, c.position));
  const right = unit(cross(forward, c.up));
  return {forward, right, up: cross(right, forward)};
}

function orbit(dx, dy) {
  const c = view.camera;
  const up = unit(c.up);
  let v = sub(c.position, c.target);
  v = rotate(v, up, -dx * 0.008);
  const right = unit(cross(up, v));
  const turned = rotate(v, right, dy * 0.008);
  // Never over the pole: the view direction would meet the up vector.
  if (Math.abs(dot(unit(turned), up)) < 0.995) v = turned;
  c.position = add(c.target, v);
}

function pan(dx, dy) {
  const c = view.camera;
  const axes = screenAxes(c);
  const distance = length(sub(c.position, c.target));
  const width = $('picture').clientWidth || view.scene.width;
  const perPixel = 2 * distance * Math.tan(c.fov * Math.PI / 360) / width;
  const move = add(scale(axes.right, -dx * perPixel), scale(axes.up, dy * perPixel));
  c.position = add(c.position, move);
  c.target = add(c.target, move);
}

function zoom(steps) {
  const c = view.camera;
  const v = sub(c.position, c.target);
  const distance = length(v);
  const wanted = Math.min(Math.max(distance * Math.exp(steps * 0.0015), c.near * 1.5), c.far * 0.9);
  c.position = add(c.target, scale(v, wanted / distance));
}

function setupMouse() {
  const stage = $('stage');
  let last = null;
  stage.addEventListener('contextmenu', (e) => e.preventDefault());
  stage.addEventListener('pointerdown', (e) => {
    if (!view.camera) return;
    last = {x: e.clientX, y: e.clientY, pan: e.shiftKey || e.button === 2};
    stage.setPointerCapture(e.pointerId);
    stage.classList.add('dragging');
  });
  stage.addEventListener('pointermove', (e) => {
    if (!last) return;
    const dx = e.clientX - last.x, dy = e.clientY - last.y;
    last.x = e.clientX;
    last.y = e.clientY;
    if (dx === 0 && dy === 0) return;
    if (last.pan) pan(dx, dy); else orbit(dx, dy);
    redraw();
  });
  const end = (e) => {
    last = null;
    stage.classList.remove('dragging');
    if (stage.hasPointerCapture(e.pointerId)) stage.releasePointerCapture(e.pointerId);
  };
  stage.addEventListener('pointerup', end);
  stage.addEventListener('pointercancel', end);
  stage.addEventListener('wheel', (e) => {
    e.preventDefault();
    if (!view.camera) return;
    zoom(e.deltaY);
    redraw();
  }, {passive: false});
}

async function frameAll() {
  try {
    view.camera = JSON.parse(await post('/api/frame-all', requestBody()));
    redraw();
  } catch (e) {
    showStatus(e.message);
  }
}

function resetCamera() {
  view.camera = null;
  view.cameraEpoch += 1;
  redraw();
}

function setupKeys() {
  document.addEventListener('keydown', (e) => {
    // Keys typed into a number box or a list are theirs; sliders and check boxes leave them.
    const t = e.target;
    if ((t instanceof HTMLInputElement && t.type === 'number') || t instanceof HTMLSelectElement) return;
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key === 'f' || e.key === 'F') frameAll();
    if (e.key === 'r' || e.key === 'R') resetCamera();
  });
}

// Sliders over a wide range (sizes up to 10^6) move by the fourth power of their position, so
// that small values get most of the travel; narrow ranges move linearly.
function sliderMap(control) {
  const span = control.max - control.min || 1;
  if (span <= 1000) {
    const steps = control.kind === 'integer' ? span : 1000;
    return {
      steps,
      toValue: (t) => control.min + span * t / steps,
      toSlider: (v) => Math.round((v - control.min) / span * steps),
    };
  }
  const steps = 2000;
  const reach = Math.max(Math.abs(control.min), Math.abs(control.max));
  const lo = control.min < 0 ? -1 : 0;
  return {
    steps,
    toValue: (t) => {
      const s = lo + (1 - lo) * t / steps;
      return Math.min(control.max, Math.max(control.min, Math.sign(s) * Math.pow(Math.abs(s), 4) * reach));
    },
    toSlider: (v) => {
      const s = Math.sign(v) * Math.pow(Math.abs(v) / reach, 0.25);
      return Math.round((s - lo) / (1 - lo) * steps);
    },
  };
}

// The group of a node's controls, made when its first control is added.
function nodeGroup(node) {
  const id = 'node-' + node;
  let group = document.getElementById(id);
  if (!group) {
    group = document.createElement('details');
    group.id = id;
    group.open = true;
    const summary = document.createElement('summary');
    summary.textContent = node;
    group.append(summary);
    $('controls').append(group);
  }
  return group;
}

function addControl(control) {
  const box = document.createElement('div');
  box.className = 'control';
  box.title = control.text;
  const name = document.createElement('label');
  name.className = 'name';
  name.textContent = control.port;
  box.append(name);
  const set = (value) => {
    view.values[control.key] = value;
    redraw();
  };
  if (control.kind === 'boolean') {
    const check = document.createElement('input');
    check.type = 'checkbox';
    check.checked = control.value;
    check.dataset.key = control.key;
    check.addEventListener('change', () => set(check.checked));
    name.prepend(check);
    name.classList.add('check');
    nodeGroup(control.node).append(box);
    return;
  }
  const unitText = document.createElement('span');
  unitText.textContent = control.unit;
  name.append(unitText);
  const map = sliderMap(control);
  const row = document.createElement('div');
  row.className = 'row';
  const slider = document.createElement('input');
  slider.type = 'range';
  slider.min = '0';
  slider.max = String(map.steps);
  slider.step = '1';
  slider.value = String(map.toSlider(control.value));
  slider.dataset.key = control.key;
  const number = document.createElement('input');
  number.type = 'number';
  number.min = String(control.min);
  number.max = String(control.max);
  number.step = control.kind === 'integer' ? '1' : 'any';
  // Floats come as the nodes hold them (0.015 as 0.014999999664723873): shown to 7 digits.
  number.value = String(Number(control.value.toPrecision(7)));
  slider.addEventListener('input', () => {
    let value = map.toValue(Number(slider.value));
    value = control.kind === 'integer' ? Math.round(value) : Number(value.toPrecision(6));
    number.value = String(value);
    set(value);
  });
  number.addEventListener('change', () => {
    const value = Number(number.value);
    if (!Number.isFinite(value) || value < control.min || value > control.max) {
      showStatus(`${control.key}: expected a number from ${control.min} to ${control.max}`);
      return;
    }
    slider.value = String(map.toSlider(value));
    set(control.kind === 'integer' ? Math.round(value) : value);
  });
  row.append(slider, number);
  box.append(row);
  nodeGroup(control.node).append(box);
}

function setupPanel(scene) {
  $('title').textContent = scene.file;
  document.title = `${scene.file} – Quillo live view`;
  for (const line of scene.lines) {
    const row = document.createElement('label');
    row.className = 'row';
    const check = document.createElement('input');
    check.type = 'checkbox';
    check.checked = true;
    check.dataset.line = line.label;
    view.lines.add(line.label);
    check.addEventListener('change', () => {
      if (check.checked) view.lines.add(line.label); else view.lines.delete(line.label);
      redraw();
    });
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = FAMILY_COLORS[line.type] || '#7f7f7f';
    row.append(check, swatch, document.createTextNode(line.label));
    $('lines').append(row);
  }
  $('hidden').value = scene.hidden;
  view.hidden = scene.hidden;
  $('hidden').addEventListener('change', () => {
    view.hidden = $('hidden').value;
    redraw();
  });
  if (scene.frames > 1) {
    $('frame-section').hidden = false;
    $('frame').max = String(scene.frames);
    $('frame').addEventListener('input', () => {
      view.frame = Number($('frame').value);
      $('frame-value').textContent = $('frame').value;
      view.camera = null;  // the frame's own camera
      view.cameraEpoch += 1;
      redraw();
    });
  }
  if (scene.controls.length === 0) $('controls').textContent = 'none';
  for (const control of scene.controls) addControl(control);
  $('frame-all').addEventListener('click', frameAll);
  $('reset').addEventListener('click', resetCamera);
  $('save-svg').addEventListener('click', () => save(new Blob([view.svg], {type: 'image/svg+xml'}), 'svg'));
  $('save-png').addEventListener('click', async () => save(await pngBlob(), 'png'));
  $('save-scene').addEventListener('click', async () => {
    try {
      save(new Blob([await sceneText()], {type: 'application/json'}), 'json');
    } catch (e) {
      showStatus(e.message);
    }
  });
}

function baseName() { return view.scene.file.replace(/\.json$/i, '') + '_view'; }

function save(blob, extension) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = `${baseName()}.${extension}`;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

// The scene file of what the page shows: run, it writes this picture.
function sceneText() { return post('/api/scene-file', requestBody()); }

// The picture as PNG, at the picture's own size on white.
function pngBlob() {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => {
      const canvas = document.createElement('canvas');
      canvas.width = view.scene.width;
      canvas.height = view.scene.height;
      const g = canvas.getContext('2d');
      g.fillStyle = '#fff';
      g.fillRect(0, 0, canvas.width, canvas.height);
      g.drawImage(image, 0, 0, canvas.width, canvas.height);
      canvas.toBlob(resolve, 'image/png');
    };
    image.onerror = () => reject(new Error('the picture could not be drawn as PNG'));
    image.src = $('picture').src;
  });
}

// For scripts that drive the page (the browser test): the state and the downloads.
window.quilloView = {view, sceneText, pngBlob, requestBody};

async function start() {
  markState();
  try {
    const response = await fetch('/api/scene');
    view.scene = await response.json();
  } catch (e) {
    showStatus('the view does not answer: ' + e.message);
    return;
  }
  setupPanel(view.scene);
  setupMouse();
  setupKeys();
  redraw();
}

start();
