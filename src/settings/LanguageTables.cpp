#include "settings/LanguageTables.h"

#include <cstring>

#ifndef MORVELLAN_SUPPORT_EMAIL
#error "MORVELLAN_SUPPORT_EMAIL is a build setting"
#endif

namespace morvellan {

const std::array<LanguageRow, 36> LanguageRows{{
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
    {"MainForm", "OutputFormatLabel.caption", "Kopien als", "Copies as", "Kopieën als"},
    {"MainForm", "QualityLabel.caption", "Qualität", "Quality", "Kwaliteit"},
    {"MainForm", "QualityBox.DefaultText", "Standard", "Default", "Standaard"},
    {"PathWindow", "LabelDescription.caption", "Verzeichnis - Liste", "List of Paths", "Mappenlijst"},
    {"PathWindow", "AddPathButton.caption", "neues Verzeichnis hinzufügen", "Add new Path", "nieuwe map toevoegen"},
}};

const char* LanguageText(const LanguageRow& row, const char* languageName)
{
    // Exact comparison: only these three names have a column.
    if (std::strcmp(languageName, "Deutsch") == 0)
        return row.german;
    if (std::strcmp(languageName, "English") == 0)
        return row.english;
    if (std::strcmp(languageName, "Dutch") == 0)
        return row.dutch;
    return nullptr;
}

} // namespace morvellan
