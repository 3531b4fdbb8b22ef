#include "metadata/MakerNoteHook.h"

namespace morvellan {

namespace {

// Written once by a static initialiser before main, only read afterwards.
MetadataExtensions& Extensions()
{
    static MetadataExtensions extensions;
    return extensions;
}

} // namespace

void SetMetadataExtensions(const MetadataExtensions& extensions) { Extensions() = extensions; }

const MetadataExtensions& GetMetadataExtensions() { return Extensions(); }

} // namespace morvellan
