#pragma once
// The front end's generated types (ui/src/generated/api.ts): the TypeScript
// declaration of every record and enum that a command of the table reads or
// answers, and the interface Commands with each command's arguments and
// answer, all from the table's rows; then the program's sentences that the
// screens show or recognise too (screen_sentences.h).
#include <span>
#include <string>

#include "dv/core/sentence.h"
#include "dv/desktop/command_table.h"

namespace dv::desktop {

// The file's whole text; declarations and commands in byte order of their
// names, so that the same table always gives the same text.
std::string api_types_text(const CommandTable& table, std::span<const SentenceText> sentences = {});

}  // namespace dv::desktop
