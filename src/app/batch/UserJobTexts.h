#pragma once

#include "convert/jobs/VaveDov.h"

namespace morvellan {

// The jobs' texts (their end's status text, the note after a run that wrote nothing) in the
// language of the user's locale (LC_ALL, LC_MESSAGES, LANG), from the built-in language tables.
JobTexts UserJobTexts();

} // namespace morvellan
