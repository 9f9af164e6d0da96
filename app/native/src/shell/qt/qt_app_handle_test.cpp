/*
 * Tests the queued path to the GUI thread with a real bridge but no window or view. The fixture
 * turns each event and answer the bridge emits into a line of text in `seen`. The test bodies run
 * on the GUI thread, so nothing that was posted arrives until wait_for() or processEvents() turns
 * the event loop; this lets a test look at the state before delivery and again after it.
 */
#include "qt_app_handle.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "bridge.hpp"
#include "offscreen_app.hpp"

namespace velmar::qtshell {
namespace {

// What reached the page through the bridge, in order.
class QtAppHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application comes first, because the handle refuses to post anything without one.
    testing::offscreen_app();
    app = std::make_shared<QtAppHandle>();
    bridge = new Bridge(app, nullptr, nullptr, [] {});
    QObject::connect(bridge, qOverload<const QString&, const QString&>(&Bridge::event), [this](const QString& name, const QString& json) {
      seen.push_back("event " + name.toStdString() + " " + json.toStdString());
    });
    QObject::connect(bridge, &Bridge::answered,
                     [this](const QString& id, bool ok, const QString& json) {
                       seen.push_back("answer " + id.toStdString() + (ok ? " ok " : " failed ") +
                                      json.toStdString());
                     });
    // This also marks the window as open, so a later refusal for the label "other" comes from the
    // label and not from a missing window.
    app->attach_window(nullptr, nullptr, bridge);
  }
  void TearDown() override {
    app.reset();  // waits for the pool
    delete bridge;
  }

  // Runs the event loop until `count` deliveries arrived, or two seconds passed.
  void wait_for(std::size_t count) {
    QElapsedTimer timer;
    timer.start();
    // Running out of time is not a failure here; the caller's check of `seen` reports what is
    // missing.
    while (seen.size() < count && timer.elapsed() < 2000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
  }

  std::shared_ptr<QtAppHandle> app;
  Bridge* bridge = nullptr;
  std::vector<std::string> seen;
};

TEST_F(QtAppHandleTest, APoolJobsProgressArrivesBeforeItsAnswer) {
  app->spawn_blocking([this] {
    for (int i = 1; i <= 3; ++i) (void)app->emit("progress", Json{{"done", i}});
    app->deliver_answer(bridge->page_generation(), "c1", {true, "null"});
  });
  // Holds whether or not the pool job has run by now: its deliveries can only wait in the queue
  // until this thread turns the loop.
  EXPECT_TRUE(seen.empty()) << "nothing is delivered outside the GUI thread's event loop";
  // Three progress events and one answer.
  wait_for(4);
  EXPECT_EQ(seen, (std::vector<std::string>{"event progress {\"done\":1}", "event progress {\"done\":2}",
                                            "event progress {\"done\":3}", "answer c1 ok null"}));
}

TEST_F(QtAppHandleTest, EmittingNeverWaitsForTheGuiThread) {
  // The GUI thread is busy here; a pool job that emits must still finish.
  std::atomic<bool> finished{false};
  app->spawn_blocking([&] {
    for (int i = 0; i < 100; ++i) (void)app->emit("progress", Json(i));
    finished = true;
  });
  // The loop yields without processing events, so the GUI thread stays busy. An emit that waited
  // for it would run into the five second limit.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!finished && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_TRUE(finished);
  wait_for(100);
  EXPECT_EQ(seen.size(), 100u);
}

TEST_F(QtAppHandleTest, EmitRefusesWhatCannotBeSent) {
  // The bytes fail when the payload is serialised; the empty name and the name with a space fail
  // the name check before that. Only the fourth emit is queued.
  EXPECT_FALSE(app->emit("progress", Json(std::string("\xff\xfe"))));
  EXPECT_FALSE(app->emit("", Json(nullptr)));
  EXPECT_FALSE(app->emit("two words", Json(nullptr)));
  EXPECT_TRUE(app->emit("themes-changed", Json(nullptr)));
  wait_for(1);
  EXPECT_EQ(seen, std::vector<std::string>{"event themes-changed null"});
}

TEST_F(QtAppHandleTest, CommandsAnswerThroughTheBridgeWithTheShellsTexts) {
  bridge->invoke("a", "ctrl_held", "{}");
  // Command names are matched by case, so this one is unknown although "ctrl_held" exists.
  bridge->invoke("b", "Ctrl_held", "{}");
  bridge->invoke("c", "ctrl_held", R"({"k":1,"k":2})");
  bridge->invoke("d", "ctrl_held", "[]");
  EXPECT_TRUE(seen.empty()) << "even a synchronous answer takes the queued path";
  wait_for(4);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], "answer a ok null");
  EXPECT_EQ(seen[1], "answer b failed \"Command Ctrl_held not found\"");
  // rfind with position 0 checks for a prefix, which leaves the rest of the parser's message free
  // to differ. The repeated key is named, while the array in the next check has no key to name.
  EXPECT_EQ(seen[2].rfind("answer c failed \"invalid args `k` for command `ctrl_held`", 0), 0u) << seen[2];
  EXPECT_EQ(seen[3].rfind("answer d failed \"invalid args for command `ctrl_held`", 0), 0u) << seen[3];
}

TEST_F(QtAppHandleTest, ShellServicesAreRefusedOutsideTheAppsPage) {
  // This bridge has no page, so no call comes from the application's own origin.
  bridge->service("s1", "app", "version", "{}");
  bridge->service("s2", "opener", "open_path", R"({"path":"/"})");
  wait_for(2);
  EXPECT_EQ(seen, (std::vector<std::string>{"answer s1 failed \"app.version not allowed on this page\"",
                                            "answer s2 failed \"opener.open_path not allowed\""}));
}

TEST_F(QtAppHandleTest, AnswersForAReplacedPageAreDropped) {
  const auto old_page = bridge->page_generation();
  // Gives the bridge a new page generation, so old_page now stands for a page that is gone.
  bridge->page_load_started();
  app->deliver_answer(old_page, "stale", {true, "1"});
  app->deliver_answer(bridge->page_generation(), "fresh", {true, "2"});
  wait_for(1);
  // wait_for(1) stops at the first delivery; another turn of the loop would bring in a second one
  // if both answers had been let through.
  QCoreApplication::processEvents();
  EXPECT_EQ(seen, std::vector<std::string>{"answer fresh ok 2"});
}

TEST_F(QtAppHandleTest, AfterTheEndNothingIsDeliveredOrStarted) {
  (void)app->emit("menu", Json("about"));
  // The emit above was accepted and is still queued. It must be dropped when its turn comes, which
  // the check inside the posted task does.
  app->stop_delivering();
  std::atomic<bool> ran{false};
  app->spawn_blocking([&] { ran = true; });
  EXPECT_FALSE(app->emit("menu", Json("about")));
  app->deliver_answer(bridge->page_generation(), "late", {true, "null"});
  // With no delivery to wait for, the loop is turned a few times to give a wrong one the chance to
  // show up.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(ran);
}

TEST_F(QtAppHandleTest, WithoutTheWindowThereIsNoZoomOrCloseRequest) {
  // No window was ever attached to this handle, while `app` has one attached and refuses the wrong
  // label.
  auto lone = std::make_shared<QtAppHandle>();
  EXPECT_FALSE(lone->set_window_zoom("main", 1.5));
  EXPECT_FALSE(lone->request_close("main"));
  EXPECT_FALSE(app->request_close("other"));
  EXPECT_FALSE(app->set_window_zoom("other", 1.5));
  // The label is right and the pointers are untouched; the lowered flag alone makes the next
  // request fail.
  app->window_closed();
  EXPECT_FALSE(app->request_close("main"));
}

TEST_F(QtAppHandleTest, TheResourceFolderIsTheProgramsFolder) {
  EXPECT_EQ(app->resource_dir().value().string(),
            QCoreApplication::applicationDirPath().toStdString());
}

}  // namespace
}  // namespace velmar::qtshell
