// Test fixture for the forms: a scratch runtime folder as current directory, the start-up objects,
// the five forms, and mouse helpers that go through the controls' real event dispatch.
#pragma once

#include "core/Language.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "framework/Application.h"
#include "framework/Dialogs.h"
#include "ui/addressforms/Changenumberform.h"
#include "ui/addressforms/Selectform.h"
#include "ui/options/Optionsform.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Maskform.h"
#include "ui/shell/Startup.h"

#include "TempDir.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// One Qt application for the whole test program.
inline void EnsureApplication() {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    framework::Application::Initialize(argc, argv);
}

inline std::string PictureName(const framework::TImage* image) {
    return fs::path(image->FileName()).filename().string();
}

// Mouse input through QCoreApplication::sendEvent, so the framework's dispatch decides what runs.
inline void Enter(framework::TControl* c) {
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(c->Widget(), &e);
}
inline void Leave(framework::TControl* c) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(c->Widget(), &e);
}
inline void Press(framework::TControl* c, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), button, button,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(c->Widget(), &e);
}
inline void Release(framework::TControl* c, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), button, Qt::NoButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(c->Widget(), &e);
}
inline void Click(framework::TControl* c) {
    Press(c);
    Release(c);
}

class UiTest : public ::testing::Test {
protected:
    // options.ini content to start with; empty means "no file" (first run).
    virtual std::string InitialSettings() const { return {}; }
    // Copy the pictures instead of linking the folder, so a test may remove one.
    virtual bool CopyImages() const { return false; }
    // The language files the folder Lang/ holds; all of them unless a test says otherwise.
    virtual std::vector<std::string> LanguageFiles() const { return {"*"}; }
    // Last changes to the folder before the program starts in it.
    virtual void PrepareFolder(const fs::path&) const {}

    void SetUp() override {
        EnsureApplication();
        scratch_.emplace("vemra-ui");
        dir_ = scratch_->path();
        const fs::path runtime = VEMRA_RUNTIME_DIR;
        if (CopyImages())
            fs::copy(runtime / "image", dir_ / "image", fs::copy_options::recursive);
        else
            fs::create_directory_symlink(runtime / "image", dir_ / "image");
        const std::vector<std::string> languages = LanguageFiles();
        if (languages == std::vector<std::string>{"*"}) {
            fs::create_directory_symlink(runtime / "Lang", dir_ / "Lang");
        } else if (!languages.empty()) {
            fs::create_directory(dir_ / "Lang");
            for (const std::string& file : languages)
                fs::copy_file(runtime / "Lang" / file, dir_ / "Lang" / file);
        }
        if (const std::string s = InitialSettings(); !s.empty()) WriteSettings(s);
        PrepareFolder(dir_);
        oldDir_ = fs::current_path();
        fs::current_path(dir_);

        framework::SetErrorBoxHandler(
            [this](const std::string&, const std::string& text) { errors.push_back(text); });
        framework::SetMessageBoxHandler([this](const std::string&, const std::string& text) {
            questions.push_back(text);
            return answer;
        });
        // A question with worded buttons is a question too; its words are kept beside it.
        framework::SetChoiceBoxHandler([this](const framework::ChoiceBox& box) {
            questions.push_back(box.text);
            choices.push_back(box);
            return answer;
        });
        StartProgram();
    }

    void TearDown() override {
        EndProgram();
        framework::SetErrorBoxHandler(nullptr);
        framework::SetMessageBoxHandler(nullptr);
        framework::SetChoiceBoxHandler(nullptr);
        std::error_code ec;
        fs::current_path(oldDir_, ec);
        scratch_.reset();
    }

    // A fresh program and fresh forms in place of the test's own, for a test that runs several
    // scenarios in turn: each starts with a session of its own, as the first did. The poll thread
    // ends first.
    void FreshProgram() {
        EndProgram();
        StartProgram();
    }

    void WriteSettings(const std::string& content) const {
        std::ofstream(dir_ / "options.ini", std::ios::trunc) << content;
    }
    int ReadSetting(const char* section, const char* key) const {
        return framework::TIniFile((dir_ / "options.ini").string()).ReadInteger(section, key, -1);
    }
    fs::path Dir() const { return dir_; }
    // The program the forms were made with, and its session and poll thread owner.
    ui::Program& TheProgram() { return *program_; }
    // Its settings store.
    core::SettingsStore& Settings() { return program_->settings; }
    // Its language texts.
    core::TextTable& Texts() { return program_->texts; }
    const core::TextTable& Texts() const { return program_->texts; }
    core::Session& Session() { return program_->session; }
    monitor::Poller& Poller() { return program_->poller; }

    ui::TfrmMain* main = nullptr;
    std::vector<std::string> errors;
    std::vector<std::string> questions;
    std::vector<framework::ChoiceBox> choices; // the worded questions, also in questions
    int answer = framework::mrNo;

private:
    // A fresh program (its own line, session and poll thread owner) and the five forms on it.
    void StartProgram() {
        program_.emplace();
        ui::StartUpSetup(*program_);
        ui::CreateForms(*program_);
        main = ui::frmMain;
    }

    // A poll thread draws on the main window, so it ends before the window goes; the secondary
    // forms are owned by the main form's window and go with it; the program goes last.
    void EndProgram() {
        program_->poller.Stop();
        delete ui::frmMain;
        ui::frmMain = nullptr;
        ui::frmMask = nullptr;
        ui::frmSelectDetector = nullptr;
        ui::frmChangeNumber = nullptr;
        ui::frmOptions = nullptr;
        main = nullptr;
        program_.reset();
    }

    std::optional<TempDir> scratch_;
    std::optional<ui::Program> program_;
    fs::path dir_;
    fs::path oldDir_;
};
