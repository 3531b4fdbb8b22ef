#include "app/batch/UserJobTexts.h"

#include "settings/LanguageTables.h"

#include <cstdlib>

namespace morvellan {

JobTexts UserJobTexts()
{
    const char* language =
        LanguageForLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    // The status texts the window shows, in the language of its table.
    JobTexts texts;
    texts.resizeFinished = BuiltInText("LocalStrings", "String_StatusResized", language);
    texts.shrinkFinished = BuiltInText("LocalStrings", "String_StatusShrunk", language);
    texts.cancelled = BuiltInText("LocalStrings", "String_StatusCancelled", language);
    texts.nothingWritten = BuiltInText("CommandLine", "NothingWritten", language);
    return texts;
}

} // namespace morvellan
