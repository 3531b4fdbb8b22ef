#pragma once

#include "app/windows/MainForm.h"
#include "support/Files.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

#include "TestApplication.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace morvellan::test {

// A main window on a program folder of its own, its dialogs answered by the test.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        programFolder_ = folder_.path().string() + "/program/";
        std::filesystem::create_directories(programFolder_);
        qputenv("MORVELLAN_HOME", QByteArray::fromStdString(programFolder_));
    }
    void TearDown() override { form_.reset(); }

    TMainForm& open()
    {
        form_.reset();
        form_ = std::make_unique<TMainForm>(dialogs_, programFolder_, std::vector<std::string>{});
        form_->show();
        return *form_;
    }
    // Closes the window (writing the settings) and opens a new one on the same folder.
    TMainForm& reopen()
    {
        form_->close();
        return open();
    }
    // Opens the window in one of the built-in languages ("German", "English", "Dutch").
    TMainForm& openIn(const std::string& language)
    {
        TMainForm& form = open();
        const int index = form.ComboBoxLanguage->findText(QString::fromStdString(language));
        EXPECT_GE(index, 0) << language;
        form.ComboBoxLanguage->setCurrentIndex(index);
        emit form.ComboBoxLanguage->activated(index);
        return form;
    }
    void writeProgramFile(const std::string& name, const std::string& bytes)
    {
        WriteFile(programFolder_ + name, bytes);
    }
    // count pictures of 80 x 60 in the folder "Fotos"; answers the folder, ending in "/".
    std::string makePictures(int count)
    {
        const std::filesystem::path fotos = folder_.path() / "Fotos";
        std::filesystem::create_directories(fotos);
        for (int i = 1; i <= count; ++i) {
            QImage image(80, 60, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 25 % 360, 200, 200));
            EXPECT_TRUE(image.save(QString::fromStdString((fotos / ("p" + std::to_string(100 + i) + ".png")).string())));
        }
        return fotos.string() + "/";
    }
    static void press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(widget, &release);
    }

    TempFolder folder_;
    std::string programFolder_;
    ScriptedDialogs dialogs_;
    std::unique_ptr<TMainForm> form_;
};

} // namespace morvellan::test
