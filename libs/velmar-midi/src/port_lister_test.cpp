/*
 * Runs PortLister against a fake port library whose ports and failures the tests set, and which
 * counts the objects it creates. Those counts tell apart a listing from kept objects and one that
 * made new ones. Renewal happens on another thread, so the tests that look at its result call
 * wait_for_renewal() first.
 */
#include "velmar/midi/port_lister.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_port_library.hpp"
#include "simulated_prophet.hpp"

namespace velmar::midi {
namespace {

using namespace std::chrono_literals;

class PortListerTest : public ::testing::Test {
 protected:
  // Declared before the library that is constructed with it, and so destroyed after it.
  testing::SimulatedProphet instrument;
  testing::FakePortLibrary library{instrument};
};

TEST_F(PortListerTest, KeepsItsObjectsAndSeesEveryChange) {
  PortLister lister(library);
  const std::vector<PortList> expected = {
      {{"A"}, {"X"}},
      {{"A", "B"}, {}},
      {{}, {"Y", "Z"}},
  };
  // The ports change under a lister that already holds its objects, so from the second round on
  // the new names must be read through the old pair.
  for (const PortList& ports : expected) {
    std::vector<testing::FakePort> inputs, outputs;
    for (const auto& n : ports.inputs) inputs.push_back({n, true});
    for (const auto& n : ports.outputs) outputs.push_back({n, true});
    library.set_inputs(inputs);
    library.set_outputs(outputs);
    auto listed = lister.list();
    ASSERT_TRUE(listed.has_value()) << fmt_midi_error(listed.error());
    EXPECT_EQ(*listed, ports);
  }
  EXPECT_EQ(library.inputs_created(), 1u);
  EXPECT_EQ(library.outputs_created(), 1u);
}

TEST_F(PortListerTest, LeavesOutTheProgramsOwnPortsWhileConnected) {
  library.show_own_ports("Velmar Librarian-02");
  PortLister lister(library);
  // Held until the test ends, because the program's own ports are to be there while the listing
  // runs.
  auto connection = open_connection(library, "0", "0");
  ASSERT_TRUE(connection.has_value()) << fmt_midi_error(connection.error());

  // The system does list them...
  auto raw = library.create_input();
  ASSERT_TRUE(raw.has_value());
  // The instrument's port and the program's own one.
  ASSERT_EQ((*raw)->port_count(), 2u);
  EXPECT_EQ((*raw)->port_name(0), "Velmar Librarian-02:velmar-out");

  // ...the listing does not.
  auto listed = lister.list();
  ASSERT_TRUE(listed.has_value()) << fmt_midi_error(listed.error());
  EXPECT_EQ(*listed, (PortList{{"Prophet 12"}, {"Prophet 12"}}));
}

TEST_F(PortListerTest, AFailedCreationIsTriedAgainOnTheNextCall) {
  PortLister lister(library);
  library.set_init_error("no sequencer");
  auto failed = lister.list();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(fmt_midi_error(failed.error()), "could not initialise MIDI: no sequencer");

  // The failed call stored no objects, so clearing the error is enough for the next call to create
  // them.
  library.set_init_error(std::nullopt);
  auto listed = lister.list();
  ASSERT_TRUE(listed.has_value()) << fmt_midi_error(listed.error());
  EXPECT_EQ(*listed, (PortList{{"Prophet 12"}, {"Prophet 12"}}));
}

TEST_F(PortListerTest, OldObjectsAreReplacedAndAFailedReplacementDropsThem) {
  // With a renewal age of zero, any pair counts as old at the next call, so no test has to wait
  // for time to pass.
  PortLister lister(library, 0s);
  ASSERT_TRUE(lister.list().has_value());
  EXPECT_EQ(library.inputs_created(), 1u);

  // Old enough: this call still answers from the objects it has and starts replacing them.
  ASSERT_TRUE(lister.list().has_value());
  lister.wait_for_renewal();
  EXPECT_EQ(library.inputs_created(), 2u);
  EXPECT_EQ(library.outputs_created(), 2u);

  // A service that has gone away: the replacement fails, the objects are dropped, and the next
  // call reports the failure instead of the ports last seen.
  library.set_init_error("server gone");
  // Succeeds although creation now fails, because the answer comes from the pair already held; the
  // failure happens in the renewal that this call starts.
  ASSERT_TRUE(lister.list().has_value());
  lister.wait_for_renewal();
  auto failed = lister.list();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, MidiErrorKind::InitFailed);

  library.set_init_error(std::nullopt);
  EXPECT_TRUE(lister.list().has_value());
}

TEST_F(PortListerTest, CallsFromSeveralThreadsShareOnePairOfObjects) {
  PortLister lister(library);
  std::vector<std::thread> threads;
  // One counter for each thread, sized before the threads start, so they write to separate
  // elements and need no lock.
  std::vector<int> ok(8, 0);
  for (std::size_t t = 0; t < ok.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) ok[t] += lister.list().has_value() ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  for (int n : ok) EXPECT_EQ(n, 50);
  // 400 calls in all, several of them possibly first: creation has to happen under the lister's
  // lock for the count to stay at one.
  EXPECT_EQ(library.inputs_created(), 1u);
  EXPECT_EQ(library.outputs_created(), 1u);
}

}  // namespace
}  // namespace velmar::midi
