// The shape registry: IDs, ownership, draw order and its log lines.
#include "display/shape_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capture_host.h"

namespace qtest {
namespace {

// A shape that writes its name into a shared journal when drawn, cleaned and destroyed.
class JournalShape : public quillo::QLGLShape {
 public:
  // The journal is held by reference, because a shape's last entry is written by its destructor
  // and must land in a vector that outlives the shape.
  JournalShape(std::string name, std::vector<std::string>& journal)
      : name_(std::move(name)), journal_(journal) {}
  ~JournalShape() override { journal_.push_back("~" + name_); }
  void Draw() override { journal_.push_back(name_); }
  // Cleaning is journalled apart from destruction so that tests can tell RemoveShape, which does
  // both, from ClearShapes, which only destroys.
  void Clean() override { journal_.push_back("clean " + name_); }

 private:
  std::string name_;
  std::vector<std::string>& journal_;
};

class ShapeRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry is a single instance shared by all tests, so shapes left by an earlier one must
    // go first. Clearing does not reset the ID counter, so tests count from base instead of from a
    // fixed number.
    shapes.ClearShapes();
    base = shapes.nextId();
  }
  // Runs before the fixture's members are destroyed, so the destructors of the remaining shapes
  // still find a live journal.
  void TearDown() override { shapes.ClearShapes(); }
  // Registers a journal shape the way the line nodes do; returns the ID it was given.
  int32_t add(const std::string& name) {
    const int32_t id = shapes.GetUniqueId();
    auto* shape = new JournalShape(name, journal);
    shapes.AddShape(shape);
    // The ID is never passed to the shape here; the check shows that the shape carries the one
    // drawn just before it was created.
    EXPECT_EQ(shape->id, id);
    return id;
  }
  std::vector<std::string> drawn() {
    journal.clear();
    shapes.DrawShapes();
    return journal;
  }

  CaptureHostGuard host;
  quillo::QLShapeManager& shapes = quillo::QLShapeManager::instance();
  int32_t base = 0;
  std::vector<std::string> journal;
};

TEST_F(ShapeRegistry, IdsOnlyGrowAndRemoveTakesExactlyItsShape) {
  EXPECT_EQ(add("A"), base);
  EXPECT_EQ(add("B"), base + 1);
  EXPECT_EQ(add("C"), base + 2);
  EXPECT_EQ(shapes.shapeCount(), 3);

  shapes.RemoveShape(base);
  EXPECT_EQ(journal, (std::vector<std::string>{"clean A", "~A"}));
  // Removing A does not free its ID: with base to base + 2 handed out, D gets base + 3.
  EXPECT_EQ(add("D"), base + 3);
  shapes.RemoveShape(base + 1);
  EXPECT_EQ(drawn(), (std::vector<std::string>{"D", "C"}));
  EXPECT_EQ(shapes.shapeCount(), 2);
  EXPECT_EQ(shapes.find(base + 1), nullptr);
  EXPECT_NE(shapes.find(base + 2), nullptr);
}

TEST_F(ShapeRegistry, DrawsNewestFirst) {
  add("A");
  add("B");
  add("C");
  EXPECT_EQ(drawn(), (std::vector<std::string>{"C", "B", "A"}));
}

TEST_F(ShapeRegistry, RemovingAnUnknownIdOnlyLogs) {
  add("A");
  // Drops the lines logged by add, so that the single line expected below can only come from
  // RemoveShape.
  host->reset();
  journal.clear();
  shapes.RemoveShape(base + 7);
  EXPECT_EQ(shapes.shapeCount(), 1);
  EXPECT_TRUE(journal.empty());
  ASSERT_EQ(host->lines.size(), 1u);
  EXPECT_EQ(host->lines[0].text, "Remove OGL Shape ID : " + std::to_string(base + 7));
  EXPECT_EQ(host->lines[0].severity, 8);
}

TEST_F(ShapeRegistry, ClearDestroysEveryShapeAndKeepsTheNextId) {
  add("A");
  add("B");
  host->reset();
  journal.clear();
  shapes.ClearShapes();
  // Newest goes first, as in drawing, and no "clean" entries appear.
  EXPECT_EQ(journal, (std::vector<std::string>{"~B", "~A"}));
  EXPECT_EQ(shapes.shapeCount(), 0);
  EXPECT_EQ(shapes.head(), nullptr);
  EXPECT_TRUE(host->lines.empty());
  EXPECT_EQ(add("C"), base + 2);
  shapes.RemoveShape(base);  // cleared before: not found
  EXPECT_EQ(shapes.shapeCount(), 1);
}

TEST_F(ShapeRegistry, LogsTheIdsItHandsOut) {
  host->reset();
  const int32_t id = add("A");
  shapes.RemoveShape(id);
  const std::vector<std::string> expected = {"Unique OGL Line ID :" + std::to_string(id),
                                             " Added Shape To Shape Manager...",
                                             "Remove OGL Shape ID : " + std::to_string(id)};
  EXPECT_EQ(host->texts(), expected);
  for (const CapturedLine& l : host->lines) EXPECT_EQ(l.severity, 8);
}

TEST_F(ShapeRegistry, ANullShapeIsKeptButNeverDrawn) {
  shapes.AddShape(nullptr);
  add("A");
  EXPECT_EQ(shapes.shapeCount(), 2);
  // The null entry counts towards shapeCount but adds nothing to the journal, hence two shapes and
  // one name.
  EXPECT_EQ(drawn(), std::vector<std::string>{"A"});
  shapes.RemoveShape(base);  // the null entry is skipped, nothing matches
  EXPECT_EQ(shapes.shapeCount(), 2);
}

}  // namespace
}  // namespace qtest
