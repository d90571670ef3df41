#pragma once
// The program's sentences that the screens show or recognise too, from each
// area's list; dv_api_types writes them into the screens' generated file.
#include <vector>

#include "dv/core/sentence.h"

namespace dv::desktop {

std::vector<SentenceText> screen_sentences();

}  // namespace dv::desktop
