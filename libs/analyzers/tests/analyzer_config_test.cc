/*
 * Checks how the two JSON texts of an analyzer, profile and transport, are parsed and which
 * message each fault gives. config_outcome turns a parse into one line of text, so good and bad
 * input can share a table. The last test covers the JSON of the input and row types.
 */
#include "dv/analyzers/analyzer_config.h"

#include <gtest/gtest.h>

#include "dv/core/json/reader.h"

namespace dv::analyzers {
namespace {

// Returns the error message or the transport's fields joined by spaces. An empty field still
// shows: a serial port of "" gives two spaces after "serial". The parsed profile is not part of
// the text.
std::string config_outcome(std::string_view profile, std::string_view transport) {
  auto parsed = parse_analyzer_config(profile, transport);
  if (!parsed) return parsed.error().message;
  if (const auto* s = std::get_if<Serial>(&parsed->second)) {
    return "serial " + s->port + " " + std::to_string(s->baud) + " " + std::to_string(s->data_bits) + " " +
           s->parity + " " + std::to_string(s->stop_bits);
  }
  const auto& t = std::get<TcpListen>(parsed->second);
  std::string out = "tcp " + t.bind + ":" + std::to_string(t.port);
  for (const auto& p : t.allowed_peers) out += " " + p;
  return out;
}

TEST(AnalyzerConfig, TransportTexts) {
  struct Case {
    const char* transport;
    const char* outcome;
  };
  // Unknown keys are passed over (bind in a serial object), key order is free, and an array with
  // the kind first is accepted. Values are checked for type and width, not sense: baud 0 and host
  // "h" pass. With several fields missing the first one is named, so baud comes before stop_bits.
  // A fault in a number is placed one column after it: 70000 ends at column 44 and is reported at
  // 45, while "usb" ends at 13 and is reported at 13.
  for (auto c : {
           Case{R"({"kind":"serial","port":"/dev/ttyUSB0","baud":9600,"data_bits":8,"parity":"none","stop_bits":1})",
                "serial /dev/ttyUSB0 9600 8 none 1"},
           Case{R"({"port":"","baud":0,"data_bits":5,"parity":"x","stop_bits":1,"kind":"serial","bind":"a"})",
                "serial  0 5 x 1"},
           Case{R"({"kind":"tcp_listen","bind":"0.0.0.0","port":5100,"allowed_peers":["10.0.0.5","x"]} )" "\r\n\t",
                "tcp 0.0.0.0:5100 10.0.0.5 x"},
           Case{R"({"kind":"tcp_listen","bind":"::1","port":0,"allowed_peers":[]})", "tcp ::1:0"},
           Case{R"({"kind":"tcp_listen","bind":"h","port":65535,"allowed_peers":[]})", "tcp h:65535"},
           Case{R"(["tcp_listen","h",7,[]])", "tcp h:7"},
           Case{R"({"port":"/dev/x"})", "Connection JSON: missing field `kind` at line 1 column 17"},
           Case{R"({"kind":"usb"})", "Connection JSON: unknown variant `usb`, expected `serial` or `tcp_listen` at line 1 column 13"},
           Case{R"({"kind":"serial","port":"p","data_bits":8,"parity":"none"})",
                "Connection JSON: missing field `baud` at line 1 column 58"},
           Case{R"({"kind":"serial","port":"p","baud":1,"data_bits":8,"parity":"none"})",
                "Connection JSON: missing field `stop_bits` at line 1 column 67"},
           Case{R"({"kind":"serial","kind":"serial"})", "Connection JSON: duplicate field `kind` at line 1 column 32"},
           Case{R"({"kind":"tcp_listen","bind":"h","port":70000,"allowed_peers":[]})",
                "Connection JSON: invalid value: integer `70000`, expected u16 at line 1 column 45"},
           Case{R"({"kind":"tcp_listen","bind":"h","port":-1,"allowed_peers":[]})",
                "Connection JSON: invalid value: integer `-1`, expected u16 at line 1 column 42"},
           Case{R"({"kind":"tcp_listen","bind":"h","port":5100.0,"allowed_peers":[]})",
                "Connection JSON: invalid type: floating point `5100.0`, expected u16 at line 1 column 46"},
           Case{R"({"kind":"tcp_listen","bind":"h","port":1})",
                "Connection JSON: missing field `allowed_peers` at line 1 column 41"},
           Case{R"({"kind":"tcp_listen","bind":"h","port":1,"allowed_peers":[1]})",
                "Connection JSON: invalid type: integer `1`, expected a string at line 1 column 60"},
       }) {
    EXPECT_EQ(config_outcome("{}", c.transport), c.outcome) << c.transport;
  }
  // Text after the closing brace is an error; just the prefix is compared, so the rest of the
  // message may change.
  EXPECT_TRUE(config_outcome("{}", R"({"kind":"serial"} x)").starts_with("Connection JSON: "));
}

TEST(AnalyzerConfig, TheProfileIsJudgedFirst) {
  // Both texts are bad here, so the message shows that the profile is parsed before the transport.
  EXPECT_EQ(config_outcome(R"({"name":1})", "nonsense"),
            "Profile JSON: invalid type: integer `1`, expected a string at line 1 column 10");
  // C2 A0 is the no-break space, which counts as blank along with space and tab.
  EXPECT_EQ(check_analyzer_name(" \t\xC2\xA0"), std::unexpected(ApiError::validation("Name is required")));
  EXPECT_TRUE(check_analyzer_name(" XN-550 "));
}

TEST(AnalyzerConfig, InputAndRow) {
  auto missing = json::from_text<AnalyzerInput>(R"({"name":"A","transport":"{}"})");
  ASSERT_FALSE(missing);
  // Read directly, the error message has neither the "Profile JSON: " prefix nor a position.
  EXPECT_EQ(missing.error().message, "missing field `profile`");
  auto nested = json::from_text<AnalyzerInput>(R"({"name":"A","profile":{},"transport":"{}","active":true})");
  ASSERT_FALSE(nested);
  // The profile has to be JSON text inside a string, so an object in its place is refused.
  EXPECT_EQ(nested.error().message, "invalid type: map, expected a string");

  AnalyzerRow row{*Uuid::parse("01890a5d-ac96-774b-bcce-b302099a8057"), 2, " XN ", "{}", R"({"kind":"serial"})", true};
  // The name keeps its outer spaces, and the transport goes out as an escaped string, not as a
  // nested object.
  EXPECT_EQ(analyzer_row_json(row),
            R"({"id":"01890a5d-ac96-774b-bcce-b302099a8057","version":2,"name":" XN ","profile":"{}",)"
            R"("transport":"{\"kind\":\"serial\"}","active":true})");
}

}  // namespace
}  // namespace dv::analyzers
