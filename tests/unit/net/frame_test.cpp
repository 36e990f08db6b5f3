/*
 * Checks the framing between launcher and service: a two-byte length, low byte first, then JSON
 * text, or the sealed text with an 8-byte tag once a cipher is on. Most tests use a fixture that
 * joins client_ to a raw socket over loopback, so they can write damaged, split or late bytes and
 * see which FrameError results. Each direction has its own counter, which starts at 0 and moves on
 * with a frame sealed or opened, not with one refused. The later tests cover connecting, sockets
 * and polling, and the codec and frame reader without a network.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "net/frame_codec.h"
#include "net/service_connection.h"
#include "platform/socket.h"
#include "qlm/profile.h"

namespace {

using qlm::FrameError;
using qlm::JsonValue;

// A launcher connection and the service's raw end of it, over a real loopback socket.
class FrameTest : public ::testing::Test {
 protected:
  // Port 0 lets the system choose a free port, which Port() then gives. Connecting before Accept
  // works on one thread because the listener's queue completes the connection.
  void SetUp() override {
    ASSERT_TRUE(qlm::StartNetworking());
    ASSERT_TRUE(listener_.Listen("127.0.0.1", 0));
    ASSERT_TRUE(client_.Connect("127.0.0.1", listener_.Port(), 3000));
    ASSERT_EQ(listener_.Accept(server_, 3000), qlm::SocketStatus::Ok);
    client_.SetReceiveTimeout(5000);
  }

  // Reads exactly n bytes the launcher wrote.
  std::string ServerRead(std::size_t n, int timeoutMs = 5000) {
    std::string bytes(n, '\0');
    const auto status = server_.ReceiveExact(bytes.data(), n, qlm::SteadyMilliseconds() + timeoutMs);
    EXPECT_EQ(status, qlm::SocketStatus::Ok);
    return status == qlm::SocketStatus::Ok ? bytes : std::string();
  }

  std::string ServerReadFrame() {
    const std::string header = ServerRead(2);
    if (header.size() != 2) return {};
    // The casts stop sign extension: for 61448 the header is 08 F0, and F0 as a signed char would
    // be -16 instead of 240.
    const std::size_t n = static_cast<std::uint8_t>(header[0]) | (static_cast<std::uint8_t>(header[1]) << 8);
    return ServerRead(n);
  }

  void ServerWrite(const std::string& bytes) { ASSERT_TRUE(server_.SendAll(bytes.data(), bytes.size())); }

  // Adds the prefix and nothing else; an enciphered payload must be sealed beforehand. The two
  // bytes hold at most 65535: a size of 300 becomes 2C 01.
  static std::string Frame(const std::string& payload) {
    std::string out;
    out.push_back(static_cast<char>(payload.size() & 0xff));
    out.push_back(static_cast<char>(payload.size() >> 8));
    return out + payload;
  }

  // A message whose compact text is exactly length bytes: {"p":"aaa…"}.
  static JsonValue MessageOfLength(std::size_t length) {
    JsonValue message = JsonValue::MakeObject();
    // The 8 bytes taken off are {"p":""} without its text, so length must be at least 8 or the
    // unsigned subtraction wraps.
    message.Member("p") = JsonValue(std::string(length - 8, 'a'));
    return message;
  }

  qlm::TcpListener listener_;
  qlm::ServiceConnection client_;
  qlm::TcpSocket server_;
};

// Byte i is seed + 13 * i modulo 256, so KeyOf(1) begins 1, 14, 27. The same seed gives both ends
// the same key.
qlm::SessionCipher::Key KeyOf(std::uint8_t seed) {
  qlm::SessionCipher::Key key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + 13 * i);
  return key;
}

TEST_F(FrameTest, PlainFrameIsLengthPrefixedCompactJson) {
  JsonValue message = JsonValue::MakeObject();
  message.Member("t") = JsonValue("hello");
  message.Member("proto") = JsonValue(1);
  ASSERT_TRUE(client_.SendMessage(message));
  EXPECT_EQ(ServerReadFrame(), R"({"t":"hello","proto":1})");

  ServerWrite(Frame(R"({"t":"challenge","nonce":"ab"})"));
  JsonValue reply;
  ASSERT_TRUE(client_.ReceiveMessage(reply));
  EXPECT_EQ(reply.Find("t").text, "challenge");
  EXPECT_EQ(reply.Find("nonce").text, "ab");
}

TEST_F(FrameTest, LongestTextIsSentAndOneMoreIsRefusedUnwritten) {
  // The plain pass comes first because the cipher, once enabled, stays on for this connection.
  for (const bool enciphered : {false, true}) {
    SCOPED_TRACE(enciphered);
    if (enciphered) client_.EnableCipher(KeyOf(1));
    const std::uint64_t counter = client_.SendCipher().Counter();

    EXPECT_FALSE(client_.SendMessage(MessageOfLength(61441)));
    EXPECT_EQ(client_.LastError(), FrameError::TooLong);
    // A refusal must come before sealing: had the counter moved, the service would still expect
    // the old one and reject the next frame.
    EXPECT_EQ(client_.SendCipher().Counter(), counter);
    EXPECT_TRUE(client_.IsOpen());

    // The next bytes on the wire belong to the 61440-byte message: the refused one left nothing.
    ASSERT_TRUE(client_.SendMessage(MessageOfLength(61440)));
    const std::string payload = ServerReadFrame();
    // The limit applies to the text; the tag adds 8 bytes on top, so 61440 becomes 61448.
    EXPECT_EQ(payload.size(), enciphered ? 61448u : 61440u);
  }
}

TEST_F(FrameTest, EncipheredFramesRoundTripBetweenBothSides) {
  // Takes over server_, so the fixture's raw read and write helpers cannot be used after this
  // line.
  qlm::LauncherConnection service(std::move(server_));
  service.SetReceiveTimeout(5000);
  client_.EnableCipher(KeyOf(7));
  service.EnableCipher(KeyOf(7));

  for (int i = 0; i < 3; ++i) {
    JsonValue ping = JsonValue::MakeObject();
    ping.Member("t") = JsonValue("ping");
    ping.Member("n") = JsonValue(i);
    ASSERT_TRUE(client_.SendMessage(ping));
    JsonValue got;
    ASSERT_TRUE(service.ReceiveMessage(got)) << qlm::FrameErrorName(service.LastError());
    EXPECT_EQ(got.Dump(), ping.Dump());

    JsonValue pong = JsonValue::MakeObject();
    pong.Member("t") = JsonValue("pong");
    ASSERT_TRUE(service.SendMessage(pong));
    ASSERT_TRUE(client_.ReceiveMessage(got)) << qlm::FrameErrorName(client_.LastError());
    EXPECT_EQ(got.Find("t").text, "pong");
  }
  EXPECT_EQ(client_.SendCipher().Counter(), 3u);
  EXPECT_EQ(client_.ReceiveCipher().Counter(), 3u);
  EXPECT_EQ(service.ReceiveCipher().Counter(), 3u);
}

TEST_F(FrameTest, FirstEncipheredFrameUsesCounterZeroAndTheSendDirection) {
  client_.EnableCipher(KeyOf(3));
  const std::string text = R"({"t":"getcfg"})";
  ASSERT_TRUE(client_.SendText(text));
  std::string payload = ServerReadFrame();
  ASSERT_EQ(payload.size(), text.size() + 8);
  EXPECT_NE(payload.substr(0, text.size()), text);

  // Plays the service's part: it opens what client_ sealed, given the same key, the send direction
  // and counter 0.
  qlm::SessionCipher opener;
  opener.Setup(KeyOf(3), qlm::profile::kCipherSendDirection, 0);
  const auto opened = opener.Open(reinterpret_cast<std::uint8_t*>(payload.data()), payload.size());
  ASSERT_TRUE(opened.has_value());
  // Open works in place and returns the text length without the tag, here 14 of 22 bytes.
  EXPECT_EQ(payload.substr(0, *opened), text);
}

// Both frames are the bytes 00 00. Plain, the empty payload is no JSON text; enciphered, it has
// fewer than the 8 bytes of a tag, so it fails and the counter does not move.
TEST_F(FrameTest, ZeroLengthFrameFailsAsJsonOrAsTooShortForATag) {
  ServerWrite(Frame(""));
  JsonValue message;
  EXPECT_FALSE(client_.ReceiveMessage(message));
  EXPECT_EQ(client_.LastError(), FrameError::BadJson);

  client_.EnableCipher(KeyOf(2));
  ServerWrite(Frame(""));
  EXPECT_FALSE(client_.ReceiveMessage(message));
  EXPECT_EQ(client_.LastError(), FrameError::BadTag);
  EXPECT_EQ(client_.ReceiveCipher().Counter(), 0u);
}

TEST_F(FrameTest, FrameSplitOverManySegmentsIsReassembled) {
  qlm::SessionCipher sealer;
  // The service's sending side is the launcher's receive direction.
  sealer.Setup(KeyOf(9), qlm::profile::kCipherReceiveDirection, 0);
  client_.EnableCipher(KeyOf(9));
  std::string text = R"({"t":"cfg","config":{"news":")" + std::string(3000, 'n') + R"("}})";
  // The spare 8 bytes are room for the tag; Seal is given the length of the text alone.
  std::string payload = text + std::string(8, '\0');
  sealer.Seal(reinterpret_cast<std::uint8_t*>(payload.data()), text.size());
  const std::string frame = Frame(payload);

  std::thread writer([&] {
    // Uneven pieces with pauses, so they reach the launcher as separate segments.
    std::size_t at = 0, step = 1;
    while (at < frame.size()) {
      const std::size_t n = std::min(step, frame.size() - at);
      server_.SendAll(frame.data() + at, n);
      at += n;
      // Gives pieces of 1, 4, 13, 40, 121, 364, 96 and so on, at most 997 bytes; the first splits
      // even the two-byte prefix.
      step = step * 3 % 997 + 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  JsonValue message;
  const bool ok = client_.ReceiveMessage(message);
  // Joined before the ASSERT, since returning with a joinable std::thread would end the whole
  // program.
  writer.join();
  ASSERT_TRUE(ok) << qlm::FrameErrorName(client_.LastError());
  EXPECT_EQ(message.Find("config").Find("news").text.size(), 3000u);
}

TEST_F(FrameTest, ShortPayloadEndsAsClosedOrTimedOut) {
  // The prefix promises 100 bytes; 10 arrive.
  const std::string partial = std::string("\x64\x00", 2) + std::string(10, '{');
  client_.SetReceiveTimeout(200);
  ServerWrite(partial);
  JsonValue message;
  EXPECT_FALSE(client_.ReceiveMessage(message));
  EXPECT_EQ(client_.LastError(), FrameError::TimedOut);
  EXPECT_TRUE(message.IsNull());

  // Ends the stream with 90 promised bytes still missing, so the second receive can report the end
  // instead of waiting.
  server_.ShutdownSend();
  EXPECT_FALSE(client_.ReceiveMessage(message));
  EXPECT_EQ(client_.LastError(), FrameError::Closed);
}

TEST_F(FrameTest, SilentPeerTimesOutAndClosedPeerEndsTheStream) {
  client_.SetReceiveTimeout(100);
  JsonValue message;
  EXPECT_FALSE(client_.ReceiveMessage(message));
  EXPECT_EQ(client_.LastError(), FrameError::TimedOut);
  EXPECT_TRUE(client_.IsOpen());

  // A reply arriving late is still read whole by the next receive.
  ServerWrite(Frame(R"({"t":"pong"})"));
  client_.SetReceiveTimeout(5000);
  ASSERT_TRUE(client_.ReceiveMessage(message));
  EXPECT_EQ(message.Find("t").text, "pong");

  server_.Close();
  EXPECT_FALSE(client_.ReceiveMessage(message));
  // Depending on the system, a closed peer shows as an orderly end or as a reset.
  EXPECT_TRUE(client_.LastError() == FrameError::Closed || client_.LastError() == FrameError::ReceiveFailed);
}

// A 60-byte frame sent one byte every gapMs: the silence bound restarts with every byte, so a
// slow but steady peer gets its frame through; a gap over the bound or a frame that outlasts
// the cap does not.
struct TrickleCase {
  const char* name;
  int gapMs;
  int silenceMs;
  // Limit for the whole frame, however steadily it arrives; 0 means no limit.
  int capMs;
  bool whole;
};
// Printed by its name: GoogleTest would otherwise print its bytes, padding included, which
// memory checkers report as reads of uninitialised memory.
void PrintTo(const TrickleCase& c, std::ostream* out) { *out << c.name; }

// Takes the connected sockets from FrameTest and its row from the parameter interface; GoogleTest
// builds a new fixture, and so a new connection, for each row.
class FrameTrickleTest : public FrameTest, public ::testing::WithParamInterface<TrickleCase> {};

// At 20 ms a byte, a 500 ms cap ends the wait after about 25 of the 59 bytes although the pauses
// are far below 300 ms; a 150 ms gap breaks a 100 ms bound at the first pause.
TEST_P(FrameTrickleTest, SilenceIsBoundedAndSoIsTheWholeFrame) {
  const TrickleCase& c = GetParam();
  client_.SetReceiveTimeout(c.silenceMs);
  client_.SetFrameCap(c.capMs);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const std::string frame = Frame(R"({"t":"pong","pad":")" + std::string(36, 'x') + R"("})");
    for (std::size_t at = 0; at < frame.size() && !stop; ++at) {
      if (!server_.SendAll(frame.data() + at, 1)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs));
    }
  });
  JsonValue message;
  const bool ok = client_.ReceiveMessage(message);
  // Set before the join so the writer stops early: with 150 ms gaps it would otherwise go on for
  // nearly nine seconds.
  stop = true;
  writer.join();
  if (c.whole) {
    ASSERT_TRUE(ok) << qlm::FrameErrorName(client_.LastError());
    EXPECT_EQ(message.Find("t").text, "pong");
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(client_.LastError(), FrameError::TimedOut);
  }
}

// 62 bytes at 20 ms take about 1.2 s, four times the 300 ms silence bound.
INSTANTIATE_TEST_SUITE_P(Paces, FrameTrickleTest,
                         ::testing::Values(TrickleCase{"SteadyPastTheSilenceBound", 20, 300, 60000, true},
                                           TrickleCase{"GapsLongerThanTheBound", 150, 100, 60000, false},
                                           TrickleCase{"SteadyButPastTheCap", 20, 300, 500, false},
                                           TrickleCase{"NoCap", 20, 300, 0, true}),
                         [](const ::testing::TestParamInfo<TrickleCase>& info) { return info.param.name; });

TEST_F(FrameTest, BadTagFailsWithoutConsumingTheCounter) {
  qlm::SessionCipher sealer;
  sealer.Setup(KeyOf(4), qlm::profile::kCipherReceiveDirection, 0);
  client_.EnableCipher(KeyOf(4));
  const std::string text = R"({"t":"pong"})";
  std::string payload = text + std::string(8, '\0');
  sealer.Seal(reinterpret_cast<std::uint8_t*>(payload.data()), text.size());

  std::string damaged = payload;
  // Flips one bit in the tag's last byte; the enciphered text stays as sealed.
  damaged[damaged.size() - 1] ^= 0x40;
  ServerWrite(Frame(damaged));
  JsonValue message;
  EXPECT_FALSE(client_.ReceiveMessage(message));
  EXPECT_EQ(client_.LastError(), FrameError::BadTag);
  EXPECT_EQ(client_.ReceiveCipher().Counter(), 0u);

  // The intact frame, sealed for counter 0, still opens: the failure consumed nothing.
  ServerWrite(Frame(payload));
  ASSERT_TRUE(client_.ReceiveMessage(message));
  EXPECT_EQ(message.Find("t").text, "pong");
}

// Covers plain words, a text cut short, bytes that are not UTF-8 and two values in one frame. The
// cases share one connection, so each bad frame must be read to its end for the next to be found.
TEST_F(FrameTest, PlainGarbageFailsAsJson) {
  const std::string cases[] = {"not json", "{\"t\":", std::string("\xff\xfe\x00", 3), "{}{}"};
  for (const std::string& payload : cases) {
    ServerWrite(Frame(payload));
    JsonValue message;
    EXPECT_FALSE(client_.ReceiveMessage(message)) << payload;
    EXPECT_EQ(client_.LastError(), FrameError::BadJson);
  }
}

TEST_F(FrameTest, CloseForgetsTheCipherAndIsIdempotent) {
  client_.EnableCipher(KeyOf(5));
  client_.Close();
  EXPECT_FALSE(client_.IsOpen());
  EXPECT_FALSE(client_.Enciphered());
  EXPECT_FALSE(client_.SendCipher().Enabled());
  client_.Close();
  JsonValue message = JsonValue::MakeObject();
  EXPECT_FALSE(client_.SendMessage(message));
  EXPECT_EQ(client_.LastError(), FrameError::NotConnected);
  EXPECT_FALSE(client_.ReceiveMessage(message));
  EXPECT_EQ(client_.LastError(), FrameError::NotConnected);
}

TEST(NetConnectTest, NothingListeningFailsAndLeavesTheConnectionClosed) {
  ASSERT_TRUE(qlm::StartNetworking());
  std::uint16_t port;
  {
    // Borrows a free port: the probe closes at the end of this block, so the port is known but has
    // no listener.
    qlm::TcpListener probe;
    ASSERT_TRUE(probe.Listen("127.0.0.1", 0));
    port = probe.Port();
  }
  qlm::ServiceConnection connection;
  EXPECT_FALSE(connection.Connect("127.0.0.1", port, 1000));
  EXPECT_FALSE(connection.IsOpen());
}

TEST(NetConnectTest, ReconnectStartsPlain) {
  ASSERT_TRUE(qlm::StartNetworking());
  qlm::TcpListener listener;
  ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
  qlm::ServiceConnection connection;
  ASSERT_TRUE(connection.Connect("127.0.0.1", listener.Port(), 3000));
  connection.EnableCipher(KeyOf(1));
  // No Close in between: Connect itself has to drop the old socket and its cipher.
  ASSERT_TRUE(connection.Connect("127.0.0.1", listener.Port(), 3000));
  EXPECT_FALSE(connection.Enciphered());
  qlm::TcpSocket first, second;
  ASSERT_EQ(listener.Accept(first, 3000), qlm::SocketStatus::Ok);
  ASSERT_EQ(listener.Accept(second, 3000), qlm::SocketStatus::Ok);
  ASSERT_TRUE(connection.SendText("{}"));
  // The message goes out plain on the newer socket; the older one was closed.
  std::string bytes(4, '\0');
  ASSERT_EQ(second.ReceiveExact(bytes.data(), 4, qlm::SteadyMilliseconds() + 5000), qlm::SocketStatus::Ok);
  EXPECT_EQ(bytes, std::string("\x02\x00{}", 4));
  std::size_t n = 0;
  char c;
  EXPECT_EQ(first.ReceiveSome(&c, 1, 5000, n), qlm::SocketStatus::Closed);
}

TEST(NetSocketTest, ListenerAcceptAndPollReportReadiness) {
  ASSERT_TRUE(qlm::StartNetworking());
  qlm::TcpListener listener;
  ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
  EXPECT_NE(listener.Port(), 0);
  qlm::TcpSocket accepted;
  EXPECT_EQ(listener.Accept(accepted, 0), qlm::SocketStatus::TimedOut);

  qlm::TcpSocket a, b;
  ASSERT_TRUE(a.Connect("127.0.0.1", listener.Port(), 3000));
  ASSERT_TRUE(b.Connect("127.0.0.1", listener.Port(), 3000));
  qlm::TcpSocket sa, sb;
  ASSERT_EQ(listener.Accept(sa, 3000), qlm::SocketStatus::Ok);
  ASSERT_EQ(listener.Accept(sb, 3000), qlm::SocketStatus::Ok);
  EXPECT_EQ(sa.PeerAddress(), "127.0.0.1");

  qlm::SocketPoll polls[3];
  polls[0].handle = sa.Handle();
  // An unused slot in the middle must be skipped without an error and without shifting the results
  // of the others.
  polls[1].handle = qlm::kInvalidSocket;
  polls[2].handle = sb.Handle();
  EXPECT_EQ(qlm::PollSockets(polls, 3, 0), 0);

  ASSERT_TRUE(b.SendAll("x", 1));
  ASSERT_EQ(qlm::PollSockets(polls, 3, 5000), 1);
  EXPECT_FALSE(polls[0].readable);
  EXPECT_TRUE(polls[2].readable);

  // A non-blocking socket reports "nothing yet" as a time-out, then the data.
  ASSERT_TRUE(sb.SetNonBlocking(true));
  char buffer[4];
  std::size_t n = 0;
  ASSERT_EQ(sb.ReceiveSome(buffer, sizeof buffer, 0, n), qlm::SocketStatus::Ok);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(sb.ReceiveSome(buffer, sizeof buffer, 0, n), qlm::SocketStatus::TimedOut);
}

TEST(FrameReaderTest, ReassemblesFramesFedInAnyPieces) {
  // Includes an empty payload, which must still be delivered, and 65535 bytes, the longest the
  // prefix can state. The stream is 65848 bytes, so the two largest pieces pass it in one go.
  const std::string payloads[] = {"", "{}", std::string(300, 'x'), std::string(65535, 'y'), "z"};
  std::string stream;
  for (const std::string& p : payloads) {
    stream.push_back(static_cast<char>(p.size() & 0xff));
    stream.push_back(static_cast<char>(p.size() >> 8));
    stream += p;
  }
  for (const std::size_t piece : {1u, 2u, 3u, 1000u, 70000u, 200000u}) {
    SCOPED_TRACE(piece);
    qlm::FrameReader reader;
    std::vector<std::string> got;
    std::size_t most = 0;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.Append(stream.data() + at, std::min(piece, stream.size() - at));
      // Measured before draining, at the fullest point: at most one unfinished frame of up to
      // 65537 bytes plus the piece just added.
      most = std::max(most, reader.Buffered());
      std::string payload;
      while (reader.Next(payload)) got.push_back(payload);
    }
    ASSERT_EQ(got.size(), 5u);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], payloads[i]);
    EXPECT_EQ(reader.Buffered(), 0u);
    EXPECT_LE(most, 65537u + piece);
  }
}

TEST(FrameCodecTest, BuildAndOpenAgreeAndRefuseTooLong) {
  qlm::SessionCipher send, receive;
  send.Setup(KeyOf(6), 1, 0);
  receive.Setup(KeyOf(6), 1, 0);
  std::string frame;
  ASSERT_EQ(qlm::BuildFrame(R"({"t":"x"})", send, frame), FrameError::None);
  // Prefix 2, text 9, tag 8; the prefix value 17 counts text and tag but not itself.
  ASSERT_EQ(frame.size(), 2u + 9 + 8);
  EXPECT_EQ(static_cast<std::uint8_t>(frame[0]), 17);
  EXPECT_EQ(frame[1], 0);
  std::string payload = frame.substr(2);
  JsonValue message;
  ASSERT_EQ(qlm::OpenFrame(payload, receive, message), FrameError::None);
  EXPECT_EQ(message.Find("t").text, "x");

  EXPECT_EQ(qlm::BuildFrame(std::string(61441, ' '), send, frame), FrameError::TooLong);
  // The refused build also clears the frame left from the first call, so a caller cannot send the
  // old bytes again by mistake.
  EXPECT_TRUE(frame.empty());
  EXPECT_EQ(send.Counter(), 1u);
}

}  // namespace
