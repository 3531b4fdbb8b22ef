#include "app/batch/UserJobTexts.h"

#include "settings/LanguageTables.h"

#include <cstdlib>

namespace morvellan {

JobTexts UserJobTexts()
{
    const char* language =
        LanguageForLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    JobTexts texts;
    texts.resizeFinished = JobText("ResizeFinished", language);
    texts.shrinkFinished = JobText("ShrinkFinished", language);
    texts.cancelled = JobText("Cancelled", language);
    texts.nothingWritten = JobText("NothingWritten", language);
    return texts;
}

} // namespace morvellan
