/*
 * Checks the session store twice over: first in process through qvSession, then through a running
 * HTTP server. The direct tests open, close, sweep, save and restore sessions and read the outcome
 * back from the store's static queries, setting the clock by hand where idle time counts. The
 * server tests register small WEB_ functions that read and write one session variable, and watch
 * how a request's cookie, query variable or form field picks the session. The store is shared by
 * the whole process, so the exact slot numbers and counts expected here hold only if a test begins
 * with an empty store.
 */
#include "quorvel/server/session.hpp"

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "quorvel/foundation/url_encoding.hpp"
#include "quorvel/host/serialize.hpp"

#include "host/clock_control.hpp"
#include "server/fixture.hpp"

namespace quorvel::test {
namespace {

using testing::ElementsAre;
using testing::MatchesRegex;

// A closed session has no handle; the substitute text lets a comparison fail readably instead of
// reading an empty optional.
std::string HandleOf(const std::shared_ptr<qvSession>& session) { return session->Handle().value_or("none"); }

// The number before the star is the slot. The three sessions take slots 1, 2 and 3; closing the
// second frees slot 2, which the next one gets with other digits, so that an old handle cannot
// name its successor.
TEST(Sessions, TakeTheLowestFreeSlotWithNewDigits) {
  const auto first = QVSESSION().New();
  const auto second = QVSESSION().New();
  const auto third = QVSESSION().New();
  const std::string old = HandleOf(second);
  EXPECT_THAT(old, MatchesRegex("2\\*[0-9]{20,}"));

  second->SetVar("a", 1);
  // The hook runs while the variables are still there; they and the handle are gone once Close()
  // returns.
  second->Close([](qvSession& closing) { EXPECT_EQ(closing.GetVar("a"), 1); });
  EXPECT_EQ(second->Handle(), std::nullopt);
  EXPECT_THAT(second->VarList(), IsEmpty());
  EXPECT_THAT(qvSession::GetOpenSessions(), ElementsAre(first, third));

  // Opening a stale handle yields a new session rather than the old one. It lands in slot 2
  // because that is the lowest free slot, not because the handle says so.
  const auto reused = qvSession::Open(old);
  EXPECT_THAT(HandleOf(reused), StartsWith("2*"));
  EXPECT_NE(HandleOf(reused), old);
  reused->Close();
  // Slots 2 and 3 are now both free, and the next session must take 2.
  third->Close();
  EXPECT_EQ(qvSession::ActiveSessions(), 1U);
  EXPECT_THAT(HandleOf(QVSESSION().New()), StartsWith("2*"));
}

TEST(Sessions, OnlyTheExactHandleNamesOne) {
  const auto session = QVSESSION().New();
  const std::string handle = HandleOf(session);
  EXPECT_EQ(qvSession::Open(handle, true), session);
  const std::string stem = handle.substr(0, handle.size() - 1);
  // Near misses of a real handle: a digit short, a wrong last character, a digit too many, and a
  // leading zero, which would give the same slot if the text were merely read as a number. The
  // rest lack the digits or name slots out of range; the twenty nines exceed 64 bits.
  for (const std::string& wrong : {stem,
                                   stem + "x",
                                   handle + "0",
                                   "0" + handle,
                                   {"1"},
                                   {"1*"},
                                   {"0*"},
                                   {"-1*"},
                                   {"99999999999999999999*1"},
                                   {}}) {
    EXPECT_FALSE(qvSession::KeepAlive(wrong)) << wrong;
  }
}

TEST(Sessions, AreSweptByIdleTimeAndOwner) {
  SetClock(1'700'000'000'000);
  qvSession::Register(1);
  const auto idle = QVSESSION().New(1);
  const auto pinged = QVSESSION().New(1);
  const auto foreign = QVSESSION().New(2);
  // 24 * 60 + 149 minutes are 1 day, 2 hours and 29 minutes, one minute below the limit of 1590
  // that is swept with next, so all three sessions stay.
  AdvanceClock(Milliseconds{24 * 60 + 149} * 60'000);
  // Asking for the uptime does not count as use: this session is still swept below.
  EXPECT_EQ(idle->UpTime().days, 1);
  EXPECT_EQ(idle->UpTime().hours, 2);
  qvSession::SweepSessions(24 * 60 + 150, {}, 1);
  EXPECT_EQ(qvSession::ActiveSessions(), 3U);

  qvSession::KeepAlive(HandleOf(pinged));
  // The 61 seconds take the untouched session past the limit, while the one kept alive has been
  // idle for just those 61 seconds. The foreign one is as old as the first but has another owner,
  // so a sweep for owner 1 passes it by.
  AdvanceClock(61'000);
  qvSession::SweepSessions(24 * 60 + 150, [](qvSession& swept) { swept.SetVar("seen", true); }, 1);
  EXPECT_THAT(qvSession::GetOpenSessions(), ElementsAre(pinged, foreign));
  // Sweeping takes a session out of the store but leaves its variables to whoever still holds the
  // pointer, unlike Close().
  EXPECT_EQ(idle->GetVar("seen"), true);
  EXPECT_NEAR(qvSession::LastSweep(1), Seconds(), 30);

  // A limit of 0 closes sessions whatever their age or owner, the foreign one included.
  qvSession::SweepSessions(0, {}, 1);
  EXPECT_EQ(qvSession::ActiveSessions(), 0U);
}

TEST(Sessions, ACloseHookMayChangeTheStore) {
  QVSESSION().New();
  std::shared_ptr<qvSession> successor;
  // The hook closes the very session being swept and opens another. The sweep must cope with both,
  // and must not go on to the newcomer, which a limit of 0 would also fit.
  qvSession::SweepSessions(0, [&](qvSession& swept) {
    swept.Close();
    successor = QVSESSION().New();
  });
  EXPECT_THAT(qvSession::GetOpenSessions(), ElementsAre(successor));
}

TEST(Sessions, ComeBackFromAPrivateFile) {
  const auto closed = QVSESSION().New();
  const auto saved = QVSESSION().New(7);
  // Frees slot 1, so the saved store has a gap before its one session in slot 2.
  closed->Close();
  saved->SetVar("basket", Array{1, "two", Date(2024, 2, 29)});
  saved->Cargo = 2.5;
  ASSERT_TRUE(qvSession::SaveSessions());
  struct stat status{};
  ASSERT_EQ(stat("qvlsession.bin", &status), 0);
  // The mask covers the permissions of group and others; the file holds handles and session data,
  // so none may be set.
  EXPECT_EQ(status.st_mode & 0077, 0U);
  EXPECT_TRUE(FInfo("qvlsession.bin").value().isHidden);
  EXPECT_FALSE(qvSession::SaveSessions("no/such/directory"));

  // Opened after the save, this one must vanish: restoring replaces the store instead of adding to
  // it.
  QVSESSION().New();
  ASSERT_TRUE(qvSession::RestoreSessions());
  ASSERT_EQ(qvSession::ActiveSessions(), 1U);
  const auto restored = qvSession::GetOpenSessions().at(0);
  EXPECT_EQ(restored->AccessTime, saved->AccessTime);
  EXPECT_EQ(restored->VarList(), saved->VarList());
  EXPECT_EQ(restored->Owner, 7);
  EXPECT_EQ(restored->Cargo, 2.5);
  // The handle survives the round trip, but now leads to the restored object and no longer to the
  // one that was saved.
  EXPECT_EQ(qvSession::Open(saved->Handle(), true), restored);
  // The gap in slot 1 came back as a free slot.
  EXPECT_THAT(HandleOf(QVSESSION().New()), StartsWith("1*"));
}

TEST(Sessions, RestoredOnesWhoseOwnerIsGoneAreSweptByAnother) {
  QVSESSION().New(7);
  const std::string ofLivingOwner = HandleOf(QVSESSION().New(2));
  ASSERT_TRUE(qvSession::SaveSessions() && qvSession::RestoreSessions());
  // Owner 7 does not register again after the restore, so the sweep for owner 1 takes its session
  // too. Owner 2 has registered, and its equally idle session is left for its own sweep.
  qvSession::Register(1);
  qvSession::Register(2);
  AdvanceClock(61'000);
  qvSession::SweepSessions(1, {}, 1);
  EXPECT_EQ(qvSession::ActiveSessions(), 1U);
  EXPECT_TRUE(qvSession::KeepAlive(ofLivingOwner));
}

TEST(Sessions, ComeBackWithLargeValuesAndFreeSlots) {
  const auto holding = [](Value value) {
    return [value = std::move(value)] { QVSESSION().New()->SetVar("held", value); };
  };
  // A store of 100,000 slots in which only the last is open.
  const auto sparse = [] {
    std::vector<std::shared_ptr<qvSession>> sessions;
    for (int slot = 1; slot <= 100'000; ++slot) sessions.push_back(QVSESSION().New());
    sessions.back()->SetVar("held", "last");
    // Closes slots 1 to 99,999 and leaves the last, so its high slot number must survive a file
    // that holds a single session.
    for (std::size_t slot = 0; slot + 1 < sessions.size(); ++slot) sessions[slot]->Close();
  };
  const std::function<void()> stores[] = {
      holding(Array(20'000, Value(true))), holding(Array(1'000'000, Value())),
      holding(Array(50'000, Value(Array{1, "two", Date(2024, 2, 29)}))), sparse};
  for (const auto& fill : stores) {
    // Empties the store, so that the session at index 0 is the one that this round makes.
    qvSession::SweepSessions(0);
    fill();
    const auto saved = qvSession::GetOpenSessions().at(0);
    const std::string handle = HandleOf(saved);
    ASSERT_TRUE(qvSession::SaveSessions());
    // Emptied again, so that whatever is found afterwards can only come from the file. The swept
    // session keeps its variable for the comparison below.
    qvSession::SweepSessions(0);

    ASSERT_TRUE(qvSession::RestoreSessions()) << handle;
    ASSERT_EQ(qvSession::ActiveSessions(), 1U);
    const auto restored = qvSession::Open(handle, true);
    ASSERT_NE(restored, nullptr) << handle;
    EXPECT_NE(restored, saved);
    EXPECT_EQ(restored->GetVar("held"), saved->GetVar("held"));
  }
}

TEST(Sessions, StayAsTheyAreIfAFileHoldsNoStore) {
  const auto session = QVSESSION().New();
  ASSERT_TRUE(qvSession::SaveSessions("store"));
  // A genuine entry, used below to build a file in which two sessions claim the same handle.
  const Value entry = Bin2Var(ReadFile("store")).AsArray().at(0);
  EXPECT_FALSE(qvSession::RestoreSessions("missing"));
  // Some of these decode well but have the wrong shape, such as a text or a list with a number for
  // an entry; others do not decode at all. A restore must check everything before it touches the
  // open sessions.
  for (const std::string& content : {Var2Bin("text"),
                                     Var2Bin({}),
                                     Var2Bin(Array{1}),
                                     Var2Bin(Array{Value(Array{})}),
                                     Var2Bin(Array{entry, entry}),
                                     {"garbage"},
                                     {}}) {
    WriteFile("store", content);
    EXPECT_FALSE(qvSession::RestoreSessions("store")) << content;
  }
  EXPECT_THAT(qvSession::GetOpenSessions(), ElementsAre(session));
}

// The functions registered here answer to paths such as /set and /get. Setting a variable opens a
// session if the request has none, while reading one does not.
class WorkerSessions : public HTTPServerTest {
 protected:
  WorkerSessions() {
    RegisterFunction("WEB_SET", [](const Value& value) {
      Worker().SetCargo("user", value);
      // The body is the bare handle, which the tests put into later requests as a variable.
      Worker().HTTPResponse.Content = Worker().GetSessionHandle().value_or("");
    });
    RegisterFunction("WEB_GET", [] { Worker().HTTPResponse.Content = Var2Char(Worker().GetCargo("user")); });
    RegisterFunction("WEB_CLOSE", [] { Worker().CloseSession(); });
    RegisterFunction("WEB_RENEW", [] { Worker().NewSession(); });
  }

  static std::string CookieOf(const Answer& answer) {
    return "Cookie: " + answer.Header("Set-Cookie").value_or("") + "\r\n";
  }
};

// One connection carries the requests of several clients, as behind a proxy, so a session must
// belong to the request and not to the connection. A handle in a variable, in the query or in a
// form body, outranks the cookie.
TEST_F(WorkerSessions, ARequestHasOnlyTheSessionThatItNames) {
  auto proxy = Connect();
  const Answer ann = Exchange(proxy, Request("POST /set('ann')"));
  EXPECT_EQ(Exchange(proxy, Request("POST /get")).body, "NIL");
  const Answer bob = Exchange(proxy, Request("POST /set('bob')"));
  EXPECT_EQ(Exchange(proxy, Request("POST /get", CookieOf(ann))).body, "ann");
  EXPECT_EQ(Exchange(proxy, Request("POST /get?_SID=" + bob.body, CookieOf(ann))).body, "bob");
  EXPECT_EQ(Ask("POST /get", "Content-Type: application/x-www-form-urlencoded\r\n", "_SID=" + bob.body).body,
            "bob");
  // The reads without a session opened none.
  EXPECT_EQ(qvSession::ActiveSessions(), 2U);
  EXPECT_EQ(qvSession::Open(ann.body)->Owner, server->ThreadID());
}

TEST_F(WorkerSessions, AHandleInAVariableNeverBecomesTheCookie) {
  const Answer ann = Ask("POST /set('ann')");
  const Answer eve = Ask("POST /set('eve')");
  constexpr auto formType = "Content-Type: application/x-www-form-urlencoded\r\n";
  for (const std::string& cookie : {std::string(), CookieOf(ann)}) {
    for (const auto& [line, body] : {std::pair<std::string, std::string>{"POST /get?_SID=" + eve.body, ""},
                                     {"POST /set('x')?_SID=" + eve.body, ""},
                                     {"POST /set('x')", "_SID=" + eve.body},
                                     {"POST /set('x')?_SID=1*0", ""}}) {
      const Answer answer = Ask(line, cookie + (body.empty() ? "" : formType), body);
      EXPECT_EQ(answer.status, 200) << line;
      const bool madeAnotherWithoutCookie = cookie.empty() && line.ends_with("1*0");
      EXPECT_EQ(answer.Header("Set-Cookie").has_value(), madeAnotherWithoutCookie) << line << cookie;
    }
  }
  // A field that holds no text names no session, and leaves the client's cookie alone all the same.
  const std::string fileNamedLikeTheTag =
      "--B\r\nContent-Disposition: form-data; name=\"_SID\"; filename=\"sid\"\r\n\r\n" + eve.body +
      "\r\n--B--\r\n";
  EXPECT_EQ(Ask("POST /set('y')", CookieOf(ann) + "Content-Type: multipart/form-data; boundary=B\r\n",
                fileNamedLikeTheTag)
                .Header("Set-Cookie"),
            std::nullopt);
  EXPECT_EQ(Ask("POST /get", CookieOf(ann)).body, "ann");
  // Eve's value was changed through her handle in the variable, while Ann's cookie was sent along
  // and her session stayed as it was.
  EXPECT_EQ(Ask("POST /get", CookieOf(eve)).body, "x");

  // The variable decides which session is closed, so Ann's cookie must not be deleted with it.
  const Answer closed = Ask("POST /close?_SID=" + eve.body, CookieOf(ann));
  EXPECT_EQ(closed.Header("Set-Cookie"), std::nullopt);
  EXPECT_FALSE(qvSession::KeepAlive(eve.body));
  EXPECT_EQ(Ask("POST /get", CookieOf(ann)).body, "ann");
}

TEST_F(WorkerSessions, WithoutCookiesOnlyTheVariableCounts) {
  server->SessionCookies = false;
  server->SessionTag = "s";
  const Answer ann = Ask("POST /set('ann')");
  EXPECT_EQ(ann.Header("Set-Cookie"), std::nullopt);
  // The handle is right, but with cookies off it does not count in this place.
  EXPECT_EQ(Ask("POST /get", "Cookie: s=" + ann.body + "\r\n").body, "NIL");
  EXPECT_EQ(Ask("POST /get?s=" + ann.body).body, "ann");
}

TEST_F(WorkerSessions, ClosingDeletesTheCookieAndRenewingReplacesIt) {
  // Atomic because the hook runs on the server's threads.
  std::atomic<int> closed = 0;
  server->onSessionClose = [&](qvSession&) { ++closed; };
  const Answer first = Ask("POST /set('ann')");
  const Answer renewed = Ask("POST /renew", CookieOf(first));
  EXPECT_FALSE(qvSession::KeepAlive(first.body));
  // The star of the handle travels escaped in the cookie.
  EXPECT_EQ(QVUNESCAPE(renewed.Header("Set-Cookie").value_or("")),
            "_SID=" + HandleOf(qvSession::GetOpenSessions().at(0)));

  EXPECT_EQ(Ask("POST /close", CookieOf(renewed)).Header("Set-Cookie"),
            "_SID=0; expires=Mon, 01 Jan 1990 00:00:01 GMT");
  EXPECT_EQ(qvSession::ActiveSessions(), 0U);
  // Renewing closed the first session and /close the second.
  EXPECT_EQ(closed, 2);
}

TEST_F(WorkerSessions, ParallelRequestsOfOneSessionLoseNoVariable) {
  RegisterFunction("WEB_ADD", [](const std::string& name) { Worker().SetCargo(name, name); });
  const Answer first = Ask("POST /set('ann')");
  {
    std::vector<std::jthread> clients;
    for (const char letter : std::string("abcd")) {
      clients.emplace_back([&, letter] {
        auto client = Connect();
        for (int i = 0; i < 100; ++i) {
          // The inner parentheses matter: they join the letter and the number into a string such
          // as a7 first. Without them the letter would be added to a character pointer.
          Exchange(client, Request("POST /add('" + (letter + std::to_string(i)) + "')", CookieOf(first)));
        }
      });
    }
  }
  // Four clients with 100 names each, and the variable that the first request set. The threads
  // were joined at the end of the block above.
  EXPECT_EQ(qvSession::Open(first.body)->VarList().size(), 401U);
}

}  // namespace
}  // namespace quorvel::test
