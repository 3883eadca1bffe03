// Every pass over a geometry, one header each.
#pragma once

#include "scene/crease.h"
#include "scene/intersection.h"
#include "scene/lighter_marks.h"
#include "scene/silhouette.h"
#include "scene/visibility.h"
