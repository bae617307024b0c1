// Network port names, their place in a port list, and telnet's framing of the data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/network_port.h"
#include "platform/port_list.h"

namespace {

using zentor::NetworkScheme;
using zentor::ParseNetworkPortName;
using Bytes = std::vector<std::uint8_t>;
namespace telnet = zentor::telnet;

TEST(NetworkPortName, PartsOfGoodNames) {
  struct Case {
    const char* name;
    NetworkScheme scheme;
    const char* host;
    const char* service;
  };
  // IPv6 hosts lose their brackets but keep a zone suffix. A service given with leading zeros
  // comes back without them.
  const Case cases[] = {
      {"rfc2217://127.0.0.1:2217", NetworkScheme::Rfc2217, "127.0.0.1", "2217"},
      {"socket://encoder-rack.local:4001", NetworkScheme::Raw, "encoder-rack.local", "4001"},
      {"rfc2217://[::1]:7000", NetworkScheme::Rfc2217, "::1", "7000"},
      {"socket://[fe80::1%eth0]:65535", NetworkScheme::Raw, "fe80::1%eth0", "65535"},
      {"socket://h:007", NetworkScheme::Raw, "h", "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = ParseNetworkPortName(c.name);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->scheme, c.scheme);
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->service, c.service);
  }
}

TEST(NetworkPortName, BadNamesAreRefused) {
  // Each of these is refused: a missing or empty port, port 0 or above 65535, non-digits, a
  // trailing path, an unbracketed or unclosed IPv6 address, no colon after the bracket, empty or
  // non-IPv6 brackets, a space, user info, an unknown scheme, and a plain device path.
  for (const char* name :
       {"rfc2217://", "rfc2217://host", "rfc2217://host:", "rfc2217://:4000",
        "rfc2217://host:0", "rfc2217://host:65536", "rfc2217://host:40a0",
        "rfc2217://host:4000/x", "rfc2217://::1:4000", "rfc2217://[::1:4000",
        "rfc2217://[::1]4000", "rfc2217://[]:4000", "rfc2217://[host]:4000",
        "socket://ho st:4000", "socket://user@host:4000", "telnet://host:23", "/dev/ttyACM0"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ParseNetworkPortName(name).has_value());
  }
  EXPECT_TRUE(zentor::IsNetworkPortName("rfc2217://host"));  // a bad name, still not a path
  // The scheme must open the name; one appearing later in a path does not make it a network name.
  EXPECT_FALSE(zentor::IsNetworkPortName("/dev/rfc2217://x:1"));
}

TEST(NetworkPortName, BadNameFailsToOpenWithTheForm) {
  const zentor::OpenResult r = zentor::OpenNetworkPort("rfc2217://host");
  EXPECT_EQ(r.port, nullptr);
  // A name without a port fails to open, returns no port, and its reason shows the expected form.
  EXPECT_NE(r.reason.find("rfc2217://HOST:PORT"), std::string::npos) << r.reason;
}

TEST(PortListWithNetworkNames, ColonsInsideANetworkNameDoNotSplitIt) {
  struct Case {
    const char* list;
    char separator;
    std::vector<std::string> entries;
  };
  // The separator splits entries except at a network name's own colons. An unclosed bracket keeps
  // the rest together as one entry, and empty entries are dropped.
  const Case cases[] = {
      {"/dev/a:rfc2217://127.0.0.1:4000:/dev/b", ':',
       {"/dev/a", "rfc2217://127.0.0.1:4000", "/dev/b"}},
      {"socket://[::1]:4001:rfc2217://[fe80::2]:4002", ':',
       {"socket://[::1]:4001", "rfc2217://[fe80::2]:4002"}},
      {"rfc2217://host:4000", ':', {"rfc2217://host:4000"}},
      {"rfc2217://[::1:4000", ':', {"rfc2217://[::1:4000"}},  // unclosed: one bad entry
      {"COM7;socket://10.0.0.5:4000;COM9", ';', {"COM7", "socket://10.0.0.5:4000", "COM9"}},
      {"::/dev/a::", ':', {"/dev/a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(zentor::SplitPortList(c.list, c.separator), c.entries);
  }
}

TEST(TelnetFraming, EscapeDoublesEveryFF) {
  const Bytes data = {0x01, 0xFF, 0xFF, 0x00, 0xFF};
  const Bytes escaped = telnet::Escape(data.data(), data.size());
  // Each 0xFF is doubled, so five bytes holding three 0xFF become eight.
  EXPECT_EQ(escaped, (Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF}));
  // A write cut short counts only the data bytes that went out whole.
  struct Case {
    std::size_t escapedSent, dataSent;
  };
  // Half of a doubled 0xFF counts for nothing. With 2 escaped bytes sent, only 0x01 went out
  // whole; with 7 sent, four data bytes did.
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{5, 3}, Case{6, 4},
                       Case{7, 4}, Case{8, 5}}) {
    EXPECT_EQ(telnet::DataBytesSent(data.data(), data.size(), c.escapedSent), c.dataSent)
        << c.escapedSent;
  }
}

// Feeds bytes to a decoder in pieces of `step` bytes, as reads may cut them anywhere.
void FeedInSteps(const Bytes& input, std::size_t step, Bytes* data,
                 std::vector<telnet::Event>* events) {
  // One decoder serves every piece, so a command cut between reads is finished by the next Feed.
  telnet::Decoder decoder;
  for (std::size_t at = 0; at < input.size(); at += step) {
    decoder.Feed(input.data() + at, std::min(step, input.size() - at), data, events);
  }
}

TEST(TelnetFraming, CommandsBetweenDataBytesAreNeverData) {
  // A frame with 0xFF in it, and the server's commands between its bytes: an option request,
  // a NOP, a line-state notice whose value holds a doubled 0xFF.
  const Bytes input = {0xAA, 0xFF, 0xFF, 0x55,
                       0xFF, telnet::kWill, telnet::kBinary,
                       0x10, 0xFF, 241 /* NOP */, 0xFF, 0xFF,
                       0xFF, telnet::kSb, telnet::kComPort, 106, 0xFF, 0xFF, 0xFF, telnet::kSe,
                       0x20};
  const Bytes expectedData = {0xAA, 0xFF, 0x55, 0x10, 0xFF, 0x20};
  // Feeding one, two or three bytes at a time, or all at once, must give the same data and the
  // same events.
  for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}, input.size()}) {
    SCOPED_TRACE(step);
    Bytes data;
    std::vector<telnet::Event> events;
    FeedInSteps(input, step, &data, &events);
    // Each doubled 0xFF becomes one data byte. The NOP is dropped without an event, and the
    // doubled 0xFF inside the subnegotiation becomes a single 0xFF in its body.
    EXPECT_EQ(data, expectedData);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].verb, telnet::kWill);
    EXPECT_EQ(events[0].option, telnet::kBinary);
    EXPECT_EQ(events[1].verb, telnet::kSb);
    EXPECT_EQ(events[1].option, telnet::kComPort);
    EXPECT_EQ(events[1].body, (Bytes{106, 0xFF}));
  }
}

TEST(TelnetFraming, UnfinishedSubnegotiationEndsAtTheNextCommand) {
  const Bytes input = {0xFF, telnet::kSb, telnet::kComPort, 101, 0x00,
                       0xFF, telnet::kDo, telnet::kBinary, 0x42};
  Bytes data;
  std::vector<telnet::Event> events;
  FeedInSteps(input, 1, &data, &events);
  // The unfinished subnegotiation gives no event, and its bytes 101 and 0x00 are not data. Only
  // the DO and the following 0x42 come through.
  EXPECT_EQ(data, Bytes{0x42});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].verb, telnet::kDo);
}

}  // namespace
