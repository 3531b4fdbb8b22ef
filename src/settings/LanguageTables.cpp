/*
 * Holds the program's texts in German, English and Dutch and picks one by section, key and
 * language name. FindLanguageRow finds the row of a key, and LanguageText then takes the column of
 * a language; BuiltInText joins the two steps, adds the command line's own row and falls back to
 * English. LanguageForLocale turns the locale settings into one of the language names that
 * LanguageText understands. The tables are constant and the functions hand out pointers into them
 * or to literals, so a caller neither frees a result nor has to copy it to keep it.
 */
#include "settings/LanguageTables.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

#ifndef MORVELLAN_SUPPORT_EMAIL
#error "MORVELLAN_SUPPORT_EMAIL is a build setting"
#endif

namespace morvellan {

// Each row gives section, key, then the German, English and Dutch text. A null text means that the
// language has none, which differs from an empty one: PathButton2.caption exists in German only,
// GroupBox2.caption in English and Dutch only. LanguageRowCount has to follow the number of rows,
// as more rows than that do not compile and fewer leave unfilled ones at the end for
// FindLanguageRow to read. Keys must differ by more than case within a section, because the first
// match wins. WriteLanguageFile saves these texts as Windows-1252, so use only characters which
// that code page has.
const std::array<LanguageRow, LanguageRowCount> LanguageRows{{
    {"MainForm", "Pages[0].Caption", "Größe ändern", "Change Size", "Formaat wijzigen"},
    {"MainForm", "Pages[1].Caption", "Dateigröße ändern", "Change Filesize", "Bestandsgrootte wijzigen"},
    {"MainForm", "Pages[2].Caption", "Donate", "Donate", "Donate"},
    {"MainForm", "Pages[3].Caption", "Dateinamen anpassen", "Edit Filename", "Bestandsnaam aanpassen"},
    {"MainForm", "RadioGroupPath.Items[1]", "auswählen", "select", "selecteren"},
    {"MainForm", "RadioGroupPath.Items[2]", "aus Liste", "from list", "uit lijst"},
    {"MainForm", "OptionsGroupBox.caption", "Optionen", "Options", "Opties"},
    {"MainForm", "PathButton.caption1", "Verzeichnis wählen", "Select Path", "Map selecteren"},
    {"MainForm", "PathButton.caption2", "Verzeichnis-Liste bearbeiten", "Edit Path List", "Mappenlijst bewerken"},
    {"MainForm", "ResizeButton1.caption", "Größe ändern AUSFÜHREN", "EXECUTE File Resize", "Formaat wijzigen UITVOEREN"},
    {"MainForm", "RadioGroupPixel.caption", "Größte Kantenlänge (X, Y oder beides)",
     "Largest Edge Length (X, Y or both)", "Grootste randlengte (X, Y of beide)"},
    {"MainForm", "GroupBox1.caption", "Optionen", "Options", "Opties"},
    {"MainForm", "PathButton1.caption", "Verzeichnis wählen", "Select Path", "Map selecteren"},
    {"MainForm", "OverwriteCheckBox.caption", "Dateien überschreiben falls schon vorhanden", "Overwrite Files if exist",
     "Bestanden overschrijven (indien al aanwezig)"},
    {"MainForm", "TextCheckBox.caption", "Text ins Bild einkopieren", "Copy Text into Picture :", "Kopieer tekst naar afb."},
    {"MainForm", "RadioGroup2.caption", "Dateigröße", "File Size", "Bestandsgrootte"},
    {"MainForm", "PathButton2.caption", "Verzeichnis wählen", nullptr, nullptr},
    {"MainForm", "GroupBox2.caption", nullptr, "Options", "Options"},
    {"MainForm", "ResizeButton2.caption", "Größe ändern AUSFÜHREN", "EXECUTE File Resize", "Formaat wijzigen UITVOEREN"},
    {"MainForm", "CheckBox1.Caption", "Dateien überschreiben falls schon vorhanden", "Overwrite Files if exist",
     "Bestanden overschrijven (indien al aanwezig)"},
    {"MainForm", "CheckBox3.Caption", "Text ins Bild einkopieren :", "Copy Text into Picture :", "Kopieer tekst naar afb."},
    {"MainForm", "GroupBox4.caption", "Datum im Dateinamen anpassen", "Adjust Date in Filename",
     "Datum in bestandsnaam aanpassen"},
    {"MainForm", "Label8.caption", "Die Änderung des Datums im Dateinamen funktioniert zur Zeit",
     "Changing the Date in the Filename at the moment works", "De datum kan momenteel in de bestandsnaam alleen voor"},
    {"MainForm", "Label9.caption", "nur für drei Formate (CASIO, \"IMGxxxx\" und \"Olympus\")",
     "only for three formats (CASIO, \"IMGxxxx\" und \"Olympus\")",
     "drie formaten worden gewijzigd (CASIO, \"IMGxxxx\" en \"Olympus\")"},
    {"MainForm", "Label10.caption", "Haben Ihre Bilder im Dateinamen ein anderes Datumsformat ?",
     "Do Your pictures have a different Date Format in the filename ?",
     "Hebben uw foto's in de bestandsnaam een ander datumformaat?"},
    {"MainForm", "Label11.caption", "Bitte senden Sie eine Email an " MORVELLAN_SUPPORT_EMAIL,
     "Please send an Email to " MORVELLAN_SUPPORT_EMAIL,
     "Mail a.u.b. (in het Engels) naar " MORVELLAN_SUPPORT_EMAIL ", liefst "},
    {"MainForm", "Label12.caption", "am besten mit Beispiel-Bilddatei !", "and please append a picture as example !",
     "met een voorbeeld van een afbeeldingsbestand!"},
    {"MainForm", "RadioGroup3.caption", "Neues Datumsformat im Datei-Namen", "New Date Format in Filename",
     "Nieuw datumformaat in bestandsnaam"},
    {"MainForm", "GroupBox5.caption", "Einstellungen", "Settings", "Instellingen"},
    {"MainForm", "EditFileNameButton.caption", "Dateinamen ändern AUSFÜHREN", "EXECUTE File Renaming",
     "Bestandsnaam wijzigen UITVOEREN"},
    {"MainForm", "RemoveGpsCheckBox.caption", "GPS-Position entfernen", "Remove GPS position", "GPS-positie verwijderen"},
    {"PathWindow", "LabelDescription.caption", "Verzeichnis - Liste", "List of Paths", "Mappenlijst"},
    {"PathWindow", "AddPathButton.caption", "neues Verzeichnis hinzufügen", "Add new Path", "nieuwe map toevoegen"},
    // Added later: every further text the windows show. A file written before them lacks these
    // keys, and the window then shows the German text. "%1" stands for a number or a path.
    {"MainForm", "RadioGroupMaxSize.Caption", "maximale ...", "maximum ...", "maximale ..."},
    {"MainForm", "RadioGroupMaxSize.Items[0]", "Breite (X)", "Width (X)", "Breedte (X)"},
    {"MainForm", "RadioGroupMaxSize.Items[1]", "Höhe (Y)", "Height (Y)", "Hoogte (Y)"},
    {"MainForm", "RadioGroupMaxSize.Items[2]", "Breite und Höhe ", "Width and Height ", "Breedte en hoogte "},
    {"MainForm", "RadioGroupPixel.ItemText", "%1 Pixel", "%1 pixels", "%1 pixels"},
    {"MainForm", "RadioGroupPixel.Hint", "Hier stellen Sie die maximale Seitenlänge eines Bildes ein.",
     "Set the largest edge length of a picture here.", "Hier stelt u de grootste randlengte van een afbeelding in."},
    {"MainForm", "RadioGroup2.Hint", "Hier stellen Sie die Dateigröße ein.", "Set the file size here.",
     "Hier stelt u de bestandsgrootte in."},
    {"MainForm", "RemoveGpsCheckBox.Hint", "Die Kopien erhalten keine GPS-Daten (EXIF und XMP).",
     "The copies get no GPS data (EXIF and XMP).", "De kopieën krijgen geen GPS-gegevens (EXIF en XMP)."},
    {"MainForm", "PreViewCheckBox.Caption", "Vorschau anzeigen", "Show preview", "Voorbeeld tonen"},
    {"MainForm", "StatusBar1.Caption", "Letzte Aktion = ", "Last action = ", "Laatste actie = "},
    {"MainForm", "ProgressLabel.Caption", "Fortschritt:", "Progress:", "Voortgang:"},
    {"MainForm", "AbbrechenBitBtn.Caption", "abbrechen", "cancel", "annuleren"},
    // The donation page, the help message and the number report are English in the designed
    // (German) window; the German column keeps them so.
    {"MainForm", "AboutWrittenBy.Caption", "Software written by", "Software written by", "Software geschreven door"},
    {"MainForm", "AboutPlea.Caption",
     "This software is free so please donate to help support the software and site costs.",
     "This software is free so please donate to help support the software and site costs.",
     "Deze software is gratis; doneer a.u.b. om de kosten van de software en de site te helpen dragen."},
    {"MainForm", "AboutSupport.Caption", "For support and questions", "For support and questions",
     "Voor ondersteuning en vragen"},
    {"MainForm", "AboutWriteTo.Caption", "please write to " MORVELLAN_SUPPORT_EMAIL,
     "please write to " MORVELLAN_SUPPORT_EMAIL, "schrijf a.u.b. naar " MORVELLAN_SUPPORT_EMAIL},
    {"MainForm", "RadioGroupPath.AccessibleName", "Verzeichnis-Auswahl", "Folder choice", "Mapkeuze"},
    {"MainForm", "SizeEdit1.AccessibleName", "Eigene Pixelgröße", "Custom pixel size", "Eigen pixelgrootte"},
    {"MainForm", "SizeEdit1.AccessibleDescription", "32 bis 1920 Pixel", "32 to 1920 pixels", "32 tot 1920 pixels"},
    {"MainForm", "SizeEdit2.AccessibleName", "Eigene Dateigröße in kB", "Custom file size in kB",
     "Eigen bestandsgrootte in kB"},
    {"MainForm", "SizeEdit2.AccessibleDescription", "5 bis 2048 kB", "5 to 2048 kB", "5 tot 2048 kB"},
    {"MainForm", "PictureText.AccessibleName", "Text im Bild", "Text in the picture", "Tekst in de afbeelding"},
    {"MainForm", "PathEdit.AccessibleName", "Quellverzeichnis", "Source folder", "Bronmap"},
    {"MainForm", "ComboBoxPath.AccessibleName", "Gemerkte Verzeichnisse", "Remembered folders", "Onthouden mappen"},
    {"MainForm", "ComboBoxLanguage.AccessibleName", "Sprache", "Language", "Taal"},
    {"MainForm", "ButtonHelp.AccessibleName", "Hilfe", "Help", "Help"},
    {"MainForm", "PaypalButton.AccessibleName", "Spenden", "Donate", "Doneren"},
    {"MainForm", "ProgressBar1.AccessibleName", "Fortschritt", "Progress", "Voortgang"},
    {"MainForm", "ImgView.AccessibleName", "Vorschau %1", "Preview %1", "Voorbeeld %1"},
    {"PathWindow", "Caption", "Verzeichnis-Liste bearbeiten", "Edit Path List", "Mappenlijst bewerken"},
    {"PathWindow", "DeletePathButton.caption", "Verzeichnis entfernen", "Remove Path", "map verwijderen"},
    {"PathWindow", "Button1.caption", "OK", "OK", "OK"},
    {"LocalStrings", "String_ProgressCounter", "Fortschritt:  %1 von  %2  Dateien", "Progress:  %1 of  %2  files",
     "Voortgang:  %1 van  %2  bestanden"},
    {"LocalStrings", "String_StatusFolderChosen", "Letzte Aktion = Verzeichnis gewählt", "Last action = folder chosen",
     "Laatste actie = map gekozen"},
    {"LocalStrings", "String_StatusResized", "Letzte Aktion = Größenänderung aller Dateien im Verzeichnis %1",
     "Last action = all files resized in the folder %1",
     "Laatste actie = formaat van alle bestanden gewijzigd in de map %1"},
    // Spelled "Letze", as the file-size job has always spelled it.
    {"LocalStrings", "String_StatusShrunk", "Letze Aktion = Größenänderung aller Dateien im Verzeichnis %1",
     "Last action = file size of all files changed in the folder %1",
     "Laatste actie = bestandsgrootte van alle bestanden gewijzigd in de map %1"},
    {"LocalStrings", "String_StatusCancelled", "Letze Aktion = Prozess abgebrochen", "Last action = process cancelled",
     "Laatste actie = proces afgebroken"},
    {"LocalStrings", "String_StatusRenamed", "Letzte Aktion =  Umbenennen von %1 Dateien",
     "Last action =  renamed %1 files", "Laatste actie =  %1 bestanden hernoemd"},
    {"LocalStrings", "String_ChooseFolderPrompt", "- Bitte Verzeichnis wählen -", "- Please choose a folder -",
     "- Kies a.u.b. een map -"},
    {"LocalStrings", "String_FolderChooserTitle", "Bitte wählen Sie einen Ordner aus:", "Please choose a folder:",
     "Kies a.u.b. een map:"},
    {"LocalStrings", "String_NotANumber", "Bitte geben Sie statt %1 eine Zahl ein",
     "Please enter a number instead of %1", "Voer a.u.b. een getal in in plaats van %1"},
    // The toolkit's own report of a number that cannot be read, in the German window too.
    {"LocalStrings", "String_InvalidInteger", "\"%1\" is an invalid integer", "\"%1\" is an invalid integer",
     "\"%1\" is geen geldig geheel getal"},
    {"LocalStrings", "String_HelpNotAvailable", "Sorry but a Help File is currently not available.",
     "Sorry but a Help File is currently not available.", "Helaas is er momenteel geen helpbestand beschikbaar."},
    {"LocalStrings", "String_HelpWriteTo", "If You have any questions please send an Email to:   %1",
     "If You have any questions please send an Email to:   %1", "Hebt u vragen, stuur dan een e-mail naar:   %1"},
    {"LocalStrings", "String_NoBrowser", "Es wurde kein Webbrowser gefunden. Die Spendenseite ist:",
     "No web browser was found. The donation page is:", "Er is geen webbrowser gevonden. De donatiepagina is:"},
    {"MainForm", "NoEnlargeCheckBox.Caption", "Nicht vergrößern", "Do not enlarge", "Niet vergroten"},
    {"MainForm", "NoEnlargeCheckBox.Hint", "Bilder innerhalb der Grenze behalten ihre Größe.",
     "Pictures within the limit keep their own size.", "Afbeeldingen binnen de grens behouden hun eigen formaat."},
    // The copies' format and quality, under the pages.
    {"MainForm", "OutputFormatLabel.Caption", "Kopien als", "Copies as", "Kopieën als"},
    {"MainForm", "QualityLabel.Caption", "Qualität", "Quality", "Kwaliteit"},
    {"MainForm", "QualityBox.DefaultText", "Standard", "Default", "Standaard"},
    {"MainForm", "QualityBox.Hint", "1 bis 100; Standard: JPEG 75, WebP 75, AVIF 50",
     "1 to 100; default: JPEG 75, WebP 75, AVIF 50", "1 tot 100; standaard: JPEG 75, WebP 75, AVIF 50"},
    {"MainForm", "KeepOrientationCheckBox.Caption", "Ausrichtung beibehalten", "Keep orientation",
     "Oriëntatie behouden"},
    {"MainForm", "KeepOrientationCheckBox.Hint",
     "Die Kopien behalten die gespeicherten Pixel und die EXIF-Ausrichtung, statt aufrecht gedreht zu werden.",
     "The copies keep the stored pixels and the EXIF orientation instead of being turned upright.",
     "De kopieën behouden de opgeslagen pixels en de EXIF-oriëntatie in plaats van rechtop gedraaid te worden."},
}};

// Kept apart from LanguageRows because WriteLanguageFile writes every row of that table into the
// language files. A text placed here stays out of them, and GermanText does not find it either;
// BuiltInText is the way to reach it. The array size is written out and has to grow with each new
// row.
const std::array<LanguageRow, 1> CommandLineRows{{
    {"CommandLine", "NothingWritten",
     "Keine einzige Datei wurde geschrieben. Schon vorhandene Kopien bleiben, außer mit --overwrite.",
     "Not even one file was written. Copies that exist already are kept unless --overwrite is given.",
     "Er is geen enkel bestand geschreven. Bestaande kopieën blijven staan, behalve met --overwrite."},
}};

// Answers a text straight from the tables, without looking at any language file. The result is
// never null: a missing text gives way to the English one, and an unknown key or a row without
// English gives "". The arguments must not be null, since they go into std::string and strcmp.
const char* BuiltInText(const char* section, const char* key, const char* languageName)
{
    // LanguageRows comes first and ignores case; CommandLineRows is searched only when that finds
    // nothing, and it compares exactly, so "commandline" does not find "CommandLine". The test of
    // row inside the loop also makes the first match final. Taking the address of own is sound
    // because it refers to the array's element, not to a copy.
    const LanguageRow* row = FindLanguageRow(section, key);
    for (const LanguageRow& own : CommandLineRows)
        if (!row && std::strcmp(own.section, section) == 0 && std::strcmp(own.key, key) == 0)
            row = &own;
    if (!row)
        return "";
    // A null text has two causes, a language name without a column or a row without a text in that
    // language, and both lead to English. GroupBox2.caption asked for in "Deutsch" gives
    // "Options", while PathButton2.caption in "Dutch" finds no English either and gives "".
    const char* text = LanguageText(*row, languageName);
    return text ? text : (row->english ? row->english : "");
}

// Chooses the built-in language for the values of LC_ALL, LC_MESSAGES and LANG, passed in the
// order of their POSIX precedence. Each may be null, as getenv answers for an unset variable, and
// an empty value counts as unset. The answer is a language name such as "Deutsch", ready for
// LanguageText, not the name shown in the language box.
const char* LanguageForLocale(const char* lcAll, const char* lcMessages, const char* lang)
{
    const char* locale = nullptr;
    for (const char* value : {lcAll, lcMessages, lang})
        if (value != nullptr && *value != '\0') {
            locale = value;
            // The first value that is set decides alone. If its language turns out to be unknown,
            // the answer is English, even when a later value names a known one.
            break;
        }
    const char* english = "English";
    if (locale == nullptr)
        return english;
    // The language code: up to the territory, the character set or the modifier.
    const std::string code(locale, std::strcspn(locale, "_.@"));
    // Two tables are joined here: the code leads to a box name, and the box name with ".ini" added
    // must equal a built-in file name part. "de_AT.UTF-8" is cut to "de"; an entry that maps this
    // to "German" then matches "German.ini" and yields "Deutsch". The std::string conversions make
    // the comparison one of characters, where two plain pointers would compare addresses. An entry
    // whose box name has no built-in file does not end the search.
    for (const LanguageLocale& language : LanguageLocales) {
        // The code is compared with its case, so "DE_de" does not count as "de".
        if (code != language.code)
            continue;
        // The box shows a file's name part: "German" of "German.ini", whose language is "Deutsch".
        for (const BuiltInLanguage& builtIn : BuiltInLanguages)
            if (std::string(builtIn.fileNamePart) == std::string(language.boxName) + ".ini")
                return builtIn.languageName;
    }
    // Reached when no entry fits the code. The name is spelled as LanguageText expects it, so the
    // fallback has a column of its own.
    return english;
}

// Searches LanguageRows from the top and answers the first row whose section and key both match
// without regard to case, or null. Asking for "PATHWINDOW" and "caption" finds the row of
// "PathWindow" and "Caption". The pointer leads into the constant table and stays valid while the
// program runs.
const LanguageRow* FindLanguageRow(const std::string& section, const std::string& key)
{
    const auto sameWithoutCase = [](const std::string& a, const char* b) {
        const std::size_t length = std::strlen(b);
        // Equal lengths are required first, so the loop can index both texts up to length, and a
        // key that merely begins like another is no match.
        if (a.size() != length)
            return false;
        // The casts matter: std::tolower is defined for unsigned char values and EOF only, and a
        // plain char may be negative for a byte of a UTF-8 "ä".
        for (std::size_t i = 0; i < length; ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    for (const LanguageRow& row : LanguageRows)
        if (sameWithoutCase(section, row.section) && sameWithoutCase(key, row.key))
            return &row;
    return nullptr;
}

// Takes the column of one language from a row. Null means that the name has no column or that the
// row has no text in it, and each caller settles this its own way: WriteLanguageFile skips the
// row, BuiltInText turns to English. The names are the languages' own, not the file name parts, so
// "German" or "deutsch" gives null where "Deutsch" gives the German text. languageName itself must
// not be null.
const char* LanguageText(const LanguageRow& row, const char* languageName)
{
    // Exact comparison: only these three names have a column.
    if (std::strcmp(languageName, "Deutsch") == 0)
        return row.german;
    if (std::strcmp(languageName, "English") == 0)
        return row.english;
    if (std::strcmp(languageName, "Dutch") == 0)
        return row.dutch;
    // A new language needs a comparison above as well as a column in the rows; until then its name
    // ends here for every row.
    return nullptr;
}

} // namespace morvellan
