/*
 * Sends drag and drop events straight to a shown main form and checks which drops it takes as the
 * source folder. The fixture opens the form in window mode, drop() reports whether the two events
 * were accepted, and runButtonsEnabled() tells whether a job could be started from the buttons.
 * One existing local folder is accepted and updates path, field and buttons together, also from
 * the folder list mode. Other contents, and a drop during a running job, must be refused and leave
 * the source path alone.
 */
#include "app/windows/MainForm.h"
#include "platform/ColorButton.h"
#include "platform/RadioGroup.h"
#include "settings/SettingsFile.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

#include "TestApplication.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace morvellan {
namespace {

namespace fs = std::filesystem;

class MainFormDropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureApplication();
        fs::create_directories(temp_.path() / "program");
        programFolder_ = temp_ / "program/";
        qputenv("MORVELLAN_HOME", QByteArray::fromStdString(programFolder_));
        // The empty argument list selects window mode. With an argument the resize buttons would
        // be nullptr, and runButtonsEnabled() dereferences them.
        form_ = std::make_unique<TMainForm>(dialogs_, programFolder_, std::vector<std::string>{});
        form_->show();
    }
    // Destroys the form while the dialogs and the temporary folder still exist.
    void TearDown() override { form_.reset(); }

    // Drags urls over the window and drops them there, as a file manager does; answers
    // whether the window accepted the drag and the drop.
    std::pair<bool, bool> drop(const QList<QUrl>& urls)
    {
        // The events keep only a pointer to this object, so it has to outlive both of them.
        QMimeData data;
        data.setUrls(urls);
        const QPoint middle = form_->rect().center();
        QDragEnterEvent enter(middle, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent() delivers at once, so the accepted flags are final when it returns. The drop
        // is sent even after a refused drag, which a real drag would not do; the drop handler is
        // thus tested on its own.
        QApplication::sendEvent(form_.get(), &enter);
        QDropEvent dropped(QPointF(middle), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form_.get(), &dropped);
        return {enter.isAccepted(), dropped.isAccepted()};
    }
    bool runButtonsEnabled() const
    {
        // False means that at least one of the three conditions fails, not that both buttons are
        // off.
        return form_->ResizeButton1->isEnabled() && form_->ResizeButton2->isEnabled() &&
               form_->ResizeButton1->gradientStyle() == ColorButton::GradientStyle::Vertical;
    }

    test::TempFolder temp_;
    std::string programFolder_;
    ScriptedDialogs dialogs_;
    std::unique_ptr<TMainForm> form_;
};

TEST_F(MainFormDropTest, ADroppedFolderBecomesTheSourceFolderAsIfChosenWithTheButton)
{
    fs::create_directories(temp_.path() / "Fotos 2024");
    const std::string fotos = temp_ / "Fotos 2024";
    struct Case {
        const char* what;
        QUrl url;
        std::string expected;
    };
    // The expected path ends in exactly one slash: it is added to a bare folder, not doubled after
    // an existing one, and the root stays "/".
    const Case cases[] = {
        {"a folder", QUrl::fromLocalFile(QString::fromStdString(fotos)), fotos + "/"},
        {"a folder with a trailing slash", QUrl::fromLocalFile(QString::fromStdString(fotos + "/")), fotos + "/"},
        {"the root folder", QUrl::fromLocalFile(QStringLiteral("/")), "/"},
    };
    for (const Case& c : cases) {
        // The folder list mode and back: the run buttons are off again, the folder field empty.
        form_->RadioGroupPath->setItemIndex(2);
        // Without this reset a later case could pass on the buttons and the path left by the one
        // before; the assertion below confirms the starting state.
        form_->RadioGroupPath->setItemIndex(1);
        ASSERT_FALSE(runButtonsEnabled());

        EXPECT_EQ(drop({c.url}), std::make_pair(true, true)) << c.what;
        EXPECT_EQ(form_->SourcePath, c.expected) << c.what;
        EXPECT_EQ(form_->PathEdit->text().toStdString(), c.expected) << c.what;
        EXPECT_TRUE(form_->PathEdit->isEnabled()) << c.what;
        EXPECT_TRUE(runButtonsEnabled()) << c.what;
        EXPECT_EQ(form_->StatusText(), "Letzte Aktion = Verzeichnis gewählt") << c.what;
    }
    // Checked once after the loop, because dialogs_ collects the titles of all three cases.
    EXPECT_TRUE(dialogs_.titles().empty()) << "no folder dialog was opened";
}

TEST_F(MainFormDropTest, WhatIsNotExactlyOneLocalFolderIsRefusedAndChangesNothing)
{
    // Both folders exist, so that pair is refused for its number and not for a missing folder.
    fs::create_directories(temp_.path() / "A");
    fs::create_directories(temp_.path() / "B");
    std::ofstream(temp_ / "photo.jpg") << "x";
    const auto local = [&](const std::string& name) { return QUrl::fromLocalFile(QString::fromStdString(temp_ / name)); };
    struct Case {
        const char* what;
        QList<QUrl> urls;
    };
    const Case cases[] = {
        {"a file", {local("photo.jpg")}},
        {"a folder that does not exist", {local("missing")}},
        {"two folders", {local("A"), local("B")}},
        {"a web address", {QUrl(QStringLiteral("https://example.org/photos/"))}},
        {"no address at all", {}},
    };
    // Taken once, so every case is compared with the state before the first drop.
    const std::string before = form_->SourcePath;
    for (const Case& c : cases) {
        EXPECT_EQ(drop(c.urls), std::make_pair(false, false)) << c.what;
        EXPECT_EQ(form_->SourcePath, before) << c.what;
        EXPECT_FALSE(runButtonsEnabled()) << c.what;
    }
}

TEST_F(MainFormDropTest, AFolderDroppedInTheFolderListModeSwitchesToTheChosenFolder)
{
    fs::create_directories(temp_.path() / "Fotos");
    form_->RadioGroupPath->setItemIndex(2);
    // isVisible() is also false for children of a window that is not shown, so this check means
    // something only because SetUp() showed the form.
    ASSERT_FALSE(form_->PathEdit->isVisible());

    EXPECT_EQ(drop({QUrl::fromLocalFile(QString::fromStdString(temp_ / "Fotos"))}), std::make_pair(true, true));
    EXPECT_EQ(form_->RadioGroupPath->itemIndex(), 1);
    EXPECT_TRUE(form_->PathEdit->isVisible());
    EXPECT_FALSE(form_->ComboBoxPath->isVisible());
    EXPECT_EQ(form_->PathEdit->text().toStdString(), temp_ / "Fotos/");
    EXPECT_TRUE(runButtonsEnabled());
}

TEST_F(MainFormDropTest, NothingIsTakenWhileAJobRuns)
{
    fs::create_directories(temp_.path() / "Fotos");
    for (int i = 0; i < 3; ++i) {
        QImage image(80, 60, QImage::Format_RGB32);
        image.fill(Qt::gray);
        ASSERT_TRUE(image.save(QString::fromStdString(temp_ / ("Fotos/p" + std::to_string(i) + ".png"))));
    }
    // An existing folder that an idle window would accept, which leaves the running job as the
    // reason for the refusal.
    fs::create_directories(temp_.path() / "Other");
    // Sets the field directly and calls the click handler below as a plain method, so the path
    // controls and the buttons' enabled state play no part.
    form_->SourcePath = temp_ / "Fotos/";
    form_->ResizeButton1Click();
    // The job waits for the window to take its first message, so it runs until the events flow.
    ASSERT_TRUE(form_->JobRunning());

    // sendEvent() does not process queued events, so the drop itself does not let the waiting job
    // go on.
    EXPECT_EQ(drop({QUrl::fromLocalFile(QString::fromStdString(temp_ / "Other"))}), std::make_pair(false, false));
    EXPECT_EQ(form_->SourcePath, temp_ / "Fotos/");
    // Lets the job finish before the form and the folder with its pictures are removed.
    form_->WaitForJob();
}

} // namespace
} // namespace morvellan
