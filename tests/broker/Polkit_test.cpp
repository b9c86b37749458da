// devbroker against a real polkit daemon: run by tests/broker/polkit_test.sh, which starts a
// private system bus and polkitd in a mount namespace of their own, with devbroker's policy in
// place of the machine's actions and a rules folder of the test's (RODAR_TEST_POLKIT_RULES).
// Without that (RODAR_TEST_SYSTEM_BUS unset) the test is skipped.
#include <fstream>

#include "BrokerProcess.h"

namespace kd::brokertest {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class Polkit : public BrokerTest {
 protected:
  void SetUp() override {
    if (Env("RODAR_TEST_SYSTEM_BUS").empty()) {
      GTEST_SKIP() << "no private polkit (run tests/broker/polkit_test.sh)";
    }
    BrokerTest::SetUp();
    Sim = fs::canonical(MakeSimulationFolder());
    StartBroker(Sim.string(), {"--system-bus", Env("RODAR_TEST_SYSTEM_BUS")});
  }

  std::string SelfTestAsNobody() {
    const auto lines = RunClient(
        "self-test", {{"RODAR_BROKER_TEST_DEVICE", (Sim / "ata.blob").string()}}, kNobody);
    return lines.empty() ? "nothing" : lines.back();
  }

  fs::path Sim;
};

// A user without admin rights and without an authentication agent is refused; a rule that
// allows him the action lets the same request pass. Reading needs nothing (the proxy opened).
TEST_F(Polkit, SelfTestNeedsTheMaintenanceAction) {
  EXPECT_EQ(SelfTestAsNobody(),
            "self-test error Not authorized to change the drive's state (polkit refused "
            "org.keldor.devbroker.drive-maintenance)");

  const fs::path rules = Env("RODAR_TEST_POLKIT_RULES");
  std::ofstream(rules / "50-rodar-test.rules")
      << "polkit.addRule(function(action, subject) {\n"
         "  if (action.id == \"org.keldor.devbroker.drive-maintenance\" &&\n"
         "      subject.user == \"nobody\") return polkit.Result.YES;\n"
         "});\n";
  // polkitd reloads its rules when the folder changes.
  std::string outcome;
  for (int i = 0; i < 50; ++i) {
    outcome = SelfTestAsNobody();
    if (outcome == "self-test started") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(outcome, "self-test started");
  fs::remove(rules / "50-rodar-test.rules");
}

}  // namespace
}  // namespace kd::brokertest
