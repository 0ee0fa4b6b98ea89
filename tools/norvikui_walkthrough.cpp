// Walks NorvikUI's real windows on the offscreen platform and saves a picture
// of each. NORVIK_HOME, TMPDIR and XDG_RUNTIME_DIR are set by the caller.
//
// norvikui_walkthrough screenshots <output folder> <print job>
//     the send window with two documents (cover page included and
//     excluded), the preview on page 2 and the about box
// norvikui_walkthrough send <output folder>
//     becomes the session's NorvikUI, waits for two print jobs from later
//     starts of the real program, fills the window in and presses Send;
//     exits 0 when Send left its settings, a PostScript cover page and a
//     fax job for the fax service
#include "controls/control_table.h"
#include "legacy/dialogs/about_dlg.h"
#include "legacy/dialogs/hand_off_to_window.h"
#include "legacy/dialogs/norvik_preview_dlg.h"
#include "legacy/dialogs/norvikui_app.h"
#include "legacy/dialogs/norvikui_dlg.h"
#include "platform/command_line.h"
#include "platform/message_service.h"
#include "tools/window_pictures.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>
#include <cstdio>
#include <filesystem>

namespace {

using orvane::tools::Save;

using orvane::CNorvikUIDlg;

constexpr int kJobsToWaitFor = 2;
constexpr int kJobPatienceMs = 60000;

void Type(QWidget* dialog, int id, const QString& text) {
    QWidget* control = orvane::FindControlWidget(dialog, id);
    control->setFocus();
    QTest::keyClicks(control, text);
}

void FillIn(CNorvikUIDlg* dialog) {
    Type(dialog, CNorvikUIDlg::kFaxNumbers, "613 555 0101; 819 555 0177");
    Type(dialog, CNorvikUIDlg::kRecipient, "Dr. Maria Chen");
    Type(dialog, CNorvikUIDlg::kSubject, "Patient referral");
    auto* remarks = orvane::FindControl<QPlainTextEdit>(dialog, CNorvikUIDlg::kRemarks);
    remarks->setPlainText("Two documents follow.\nPlease call on receipt.");
    // Postponed to 24 December, 14:30 (of the next year once that day is
    // near or past), kept trying for 2 days 3 hours, at most 7 dials.
    QTest::mouseClick(orvane::FindControlWidget(dialog, CNorvikUIDlg::kSchedule), Qt::LeftButton);
    orvane::FindControl<QRadioButton>(dialog, CNorvikUIDlg::kPostpone)->setChecked(true);
    const QDate today = QDate::currentDate();
    const QDate christmasEve(today.year(), 12, 24);
    orvane::FindControl<QDateEdit>(dialog, CNorvikUIDlg::kPostponedDate)
        ->setDate(today < christmasEve ? christmasEve : christmasEve.addYears(1));
    orvane::FindControl<QTimeEdit>(dialog, CNorvikUIDlg::kPostponedTime)->setTime(QTime(14, 30));
    orvane::FindControl<QLineEdit>(dialog, CNorvikUIDlg::kRetryDays)->setText("2");
    orvane::FindControl<QTimeEdit>(dialog, CNorvikUIDlg::kRetryTime)->setTime(QTime(3, 0));
    orvane::FindControl<QLineEdit>(dialog, CNorvikUIDlg::kMaxDials)->setText("7");
}

bool Screenshots(const QString& folder, const std::string& job) {
    bool ok = true;
    CNorvikUIDlg dialog("");
    dialog.AcceptCommandLine(orvane::JoinCommandLine(
        {"/usr/bin/norvikui", "-fromspooler", "-pages", "2", job, "Referral letter"}));
    dialog.AcceptCommandLine(
        orvane::JoinCommandLine({"/usr/bin/norvikui", "-fromspooler", "-pages", "1", job, "Lab results"}));
    FillIn(&dialog);
    ok &= Save(&dialog, folder, "norvikui-send");
    orvane::FindControl<QComboBox>(&dialog, CNorvikUIDlg::kCoverPageChoice)->setCurrentIndex(1);
    ok &= Save(&dialog, folder, "norvikui-send-without-cover-page");

    orvane::NorvikPreviewDlg preview(&dialog);
    preview.SetDocumentPath(job);
    preview.show();
    QElapsedTimer clock;
    clock.start();
    while ((preview.IsRendering() || preview.PageImages().empty()) && clock.elapsed() < kJobPatienceMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QTest::mouseClick(orvane::FindControlWidget(&preview, orvane::NorvikPreviewDlg::kNext), Qt::LeftButton);
    ok &= preview.CurrentPage() == 2 && Save(&preview, folder, "norvikui-preview");
    preview.reject();

    orvane::CAboutDlg about(&dialog);
    about.show();
    ok &= Save(&about, folder, "norvikui-about");
    return ok;
}

bool Send(const QString& folder) {
    CNorvikUIDlg dialog("");
    orvane::HandOffToWindow instance(&dialog, [&](const std::string& line) {
        dialog.AcceptCommandLine(line);
        return true;
    });
    if (!instance.ClaimInstance(orvane::CNorvikUIApp::kInstanceName, "")) {
        std::fprintf(stderr, "another NorvikUI runs in this session\n");
        return false;
    }
    std::printf("ready for print jobs\n");
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    while (dialog.Documents().paths.size() < kJobsToWaitFor && clock.elapsed() < kJobPatienceMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (dialog.Documents().paths.size() < kJobsToWaitFor) {
        std::fprintf(stderr, "the print jobs did not arrive within %d s\n", kJobPatienceMs / 1000);
        return false;
    }
    for (const auto& line : dialog.Documents().lines) {
        std::printf("document line: %s\n", line.c_str());
    }
    FillIn(&dialog);
    bool ok = Save(&dialog, folder, "norvikui-send");
    const orvane::SendOutcome outcome = dialog.OnSend();
    std::printf("settings saved: %s\npostscript cover page: %s\nfax job: %s\n",
                outcome.settingsSaved ? "yes" : "no", outcome.postScriptCoverPage.c_str(),
                outcome.faxJobFolder.c_str());
    return ok && outcome.settingsSaved && !outcome.postScriptCoverPage.empty() &&
           !outcome.faxJobFolder.empty();
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if ((mode != "screenshots" || argc < 4) && mode != "send") {
        std::fprintf(stderr, "usage: norvikui_walkthrough screenshots <output folder> <print job>\n"
                             "       norvikui_walkthrough send <output folder>\n");
        return 2;
    }
    QApplication application(argc, argv);
    orvane::MessageRecorder messages; // messages are printed, not shown
    orvane::InstallMessageService(&messages);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    std::filesystem::create_directories(folder.toStdString());
    const bool ok = mode == "send" ? Send(folder) : Screenshots(folder, argv[3]);
    for (const auto& message : messages.shown) {
        std::printf("message \"%s\": %s\n", message.caption.c_str(), message.text.c_str());
    }
    return ok ? 0 : 1;
}
