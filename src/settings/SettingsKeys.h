#pragma once

#include <array>

namespace morvellan {

// The keys of section "Settings" of the settings file.
enum class SettingKey {
    CopyrightText,
    SizeEdit1,
    SizeEdit2,
    SizeSelected1,
    SizeSelected2,
    SizeSelected3,
    PathMode,
    LanguageCode,
    Overwrite,
    TextCheckBox,
    PreViewCheckBox,
    ActivePageIndex,
    PreView,
    WorkerMemoryMB,
    RemoveGps,
    JobMemoryMB,
    EdgeMode,
    WindowLeft,
    WindowTop,
    PathListFolder,
    KeepOrientation,
    NoEnlarge,
    OutputFormat,
    Quality,
};

enum class SettingType { Text, Integer, Boolean };

struct SettingDefinition {
    SettingKey key;
    const char* name;
    SettingType type;
    const char* textDefault; // Text
    int numberDefault;       // Integer; Boolean as 0/1
    // Integer check after the value was applied: an index below `below` is replaced by
    // `replacement`. NoCheck: none.
    int below;
    int replacement;
};

inline constexpr int NoCheck = -2147483647 - 1;
// The default of a window coordinate that was never stored: the system places the window.
inline constexpr int NoWindowPosition = -2147483647 - 1;

// In reading order.
inline constexpr std::array<SettingDefinition, 24> SettingDefinitions{{
    {SettingKey::CopyrightText, "CopyrightText", SettingType::Text, "Copyright Eltrovan", 0, NoCheck, 0},
    {SettingKey::SizeEdit1, "SizeEdit1", SettingType::Text, "720", 0, NoCheck, 0},
    {SettingKey::SizeEdit2, "SizeEdit2", SettingType::Text, "30", 0, NoCheck, 0},
    {SettingKey::SizeSelected1, "SizeSelected1", SettingType::Integer, "", 4, 0, 4},
    {SettingKey::SizeSelected2, "SizeSelected2", SettingType::Integer, "", 1, NoCheck, 0},
    {SettingKey::SizeSelected3, "SizeSelected3", SettingType::Integer, "", 0, NoCheck, 0},
    {SettingKey::PathMode, "Path", SettingType::Integer, "", 1, 1, 1},
    {SettingKey::LanguageCode, "LanguageCode", SettingType::Integer, "", 0, NoCheck, 0},
    {SettingKey::Overwrite, "Overwrite", SettingType::Boolean, "", 0, NoCheck, 0},
    // Spelled "rigth" in every settings file ever written; keep it.
    {SettingKey::TextCheckBox, "CopyrigthTextCheckbox", SettingType::Boolean, "", 0, NoCheck, 0},
    {SettingKey::PreViewCheckBox, "PreViewCheckBox", SettingType::Boolean, "", 0, NoCheck, 0},
    {SettingKey::ActivePageIndex, "ActivePageIndex", SettingType::Integer, "", 0, NoCheck, 0},
    {SettingKey::PreView, "PreView", SettingType::Boolean, "", 0, NoCheck, 0},
    // The address space each picture worker may use, in MiB; less than 64 is no use.
    {SettingKey::WorkerMemoryMB, "WorkerMemoryMB", SettingType::Integer, "", 2048, 64, 2048},
    // The copies go without the GPS position; off in files written before there was the choice.
    {SettingKey::RemoveGps, "RemoveGpsPosition", SettingType::Boolean, "", 0, NoCheck, 0},
    // The memory the pictures being decoded may take together, in MiB; 0 (and less): three
    // quarters of the memory available when a job starts.
    {SettingKey::JobMemoryMB, "JobMemoryMB", SettingType::Integer, "", 0, 0, 0},
    // The edge the pixel limit applies to (item of the "maximale ..." group); the design's
    // "Breite (X)" in files written before it was kept.
    {SettingKey::EdgeMode, "EdgeMode", SettingType::Integer, "", 0, NoCheck, 0},
    // Where the window was when it closed (its frame's top-left corner).
    {SettingKey::WindowLeft, "WindowLeft", SettingType::Integer, "", NoWindowPosition, NoCheck, 0},
    {SettingKey::WindowTop, "WindowTop", SettingType::Integer, "", NoWindowPosition, NoCheck, 0},
    // The folder the path list window's chooser opened last; it starts there next time.
    {SettingKey::PathListFolder, "PathListFolder", SettingType::Text, "", 0, NoCheck, 0},
    // The copies keep the stored pixels and the EXIF Orientation instead of being turned
    // upright; off in files written before there was the choice.
    {SettingKey::KeepOrientation, "KeepOrientation", SettingType::Boolean, "", 0, NoCheck, 0},
    // A picture within the pixel limit is written at its own size instead of enlarged.
    {SettingKey::NoEnlarge, "NoEnlarge", SettingType::Boolean, "", 0, NoCheck, 0},
    // The copies' format (0 JPEG, 1 WebP, 2 AVIF) and quality (0 the format's own, else 1 to
    // 100); JPEG at its own quality in files written before there was the choice.
    {SettingKey::OutputFormat, "OutputFormat", SettingType::Integer, "", 0, 0, 0},
    {SettingKey::Quality, "Quality", SettingType::Integer, "", 0, 0, 0},
}};

// Writing puts "ActivePageIndex" after "LanguageCode"; keys added later come last.
inline constexpr std::array<SettingKey, 24> SettingsWriteOrder{
    SettingKey::CopyrightText, SettingKey::SizeEdit1,       SettingKey::SizeEdit2,
    SettingKey::SizeSelected1, SettingKey::SizeSelected2,   SettingKey::SizeSelected3,
    SettingKey::PathMode,      SettingKey::LanguageCode,    SettingKey::ActivePageIndex,
    SettingKey::Overwrite,     SettingKey::TextCheckBox,    SettingKey::PreViewCheckBox,
    SettingKey::PreView,       SettingKey::WorkerMemoryMB,  SettingKey::RemoveGps,
    SettingKey::JobMemoryMB,
    SettingKey::EdgeMode,      SettingKey::WindowLeft,      SettingKey::WindowTop,
    SettingKey::PathListFolder, SettingKey::KeepOrientation, SettingKey::NoEnlarge,
    SettingKey::OutputFormat,   SettingKey::Quality,
};

} // namespace morvellan
