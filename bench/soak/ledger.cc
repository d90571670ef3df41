/*
 * Tallies each call by outcome, in total and per command, and groups refusals by their error code.
 */
#include "ledger.h"

#include "dv/core/json/reader.h"

namespace dv::soak {

// Takes no lock itself, so the caller must hold `mu`.
void Ledger::count(std::string_view command, Outcome outcome, const std::string& answer) {
  auto& row = by_command[std::string(command)];
  switch (outcome) {
    case Outcome::answered:
      ++counts.answered;
      ++row[0];
      break;
    case Outcome::refused: {
      ++counts.refused;
      ++row[1];
      // Tallied by the error's code; arguments the bridge could not read have none.
      auto parsed = json::parse(answer);
      const json::Value* code = parsed && parsed->is_object() ? parsed->find("code") : nullptr;
      const std::string key =
          std::string(command) + ": " + (code && code->is_string() ? code->as_string() : "bad arguments");
      // Only the first answer under each key is kept, cut to 200 characters, while later ones just
      // raise the number.
      if (++refusals[key] == 1) first_refusal[key] = answer.substr(0, 200);
      break;
    }
    case Outcome::unanswered:
      ++counts.unanswered;
      ++row[2];
      break;
  }
}

}  // namespace dv::soak
