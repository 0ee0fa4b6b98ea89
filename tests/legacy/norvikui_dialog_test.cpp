// NorvikUI's send window on Qt's offscreen platform, with its real settings
// file, the real cover-page tools and real later starts of the program.

#include "controls/control_table.h"
#include "controls/status_line.h"
#include "faxservice/fax_job_service.h"
#include "legacy/cover_page.h"
#include "legacy/dialogs/hand_off_to_window.h"
#include "legacy/dialogs/norvik_preview_dlg.h"
#include "legacy/dialogs/norvikui_app.h"
#include "legacy/dialogs/norvikui_dlg.h"
#include "platform/command_line.h"
#include "platform/message_service.h"
#include "platform/process_runner.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using D = CNorvikUIDlg;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFileBytes;

// The installed binary, started as a separate process by the tests about later starts, so a
// hand-over there crosses a real process boundary.
const std::string kProgram = std::string(orvane::test::kInstallDir) + "/norvikui";

// Lists the regular files directly in a folder, without descending into subfolders. Symbolic links
// are skipped, so the links to pdftk and Ghostscript that the fixture puts under the base folder
// do not count as leftovers. The result is sorted because directory_iterator gives no fixed order
// and callers compare whole vectors. A folder that does not exist makes directory_iterator throw,
// so callers pass folders that must be there.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A base folder as the build lays it out (the cover design, the stamping
// tool and Ghostscript), a temporary folder and a runtime folder of the
// test's own.
class NorvikUiTest : public ::testing::Test {
protected:
    // The member initialisers below have already run when this body starts, so the paths are known
    // and the environment variables are set. The tool folder comes first because the links need an
    // existing parent folder. A test that wants a broken or altered tool removes the link later,
    // before its Send.
    NorvikUiTest() {
        fs::create_directories(base + kToolFolder);
        EXPECT_TRUE(WriteCoverTemplate(base + kCoverTemplatePath));
        fs::create_symlink("/usr/bin/pdftk", base + kStampingToolPath);
        fs::create_symlink("/usr/bin/gs", base + kNorvikGhostscriptPath);
        fs::create_directories(temp);
    }

    // The file name is the account name of the effective user followed by SetDat.Ini, placed
    // directly in the base folder because base ends in a slash. The lookup result is dereferenced
    // at once, so the tests need to run under a user with an account entry.
    std::string settingsFile() const { return base + getpwuid(geteuid())->pw_name + "SetDat.Ini"; }
    // Adds the section header; the caller supplies key=value lines, each ending in its own
    // newline. Tests call it before they construct a dialog, since the window takes its stored
    // values while it is being built.
    void WriteSettings(const std::string& lines) { WriteFileBytes(settingsFile(), "[Setting]\n" + lines); }

    // Looks a control up by id and type. A missing control is recorded as a non-fatal failure,
    // because GoogleTest's ASSERT macros cannot be used in a function that returns a value. The
    // null pointer still goes back to the caller, so a wrong id usually shows up as this message
    // followed by a crash.
    template <typename T> static T* Control(const QWidget* dialog, int id) {
        T* control = FindControl<T>(dialog, id);
        EXPECT_NE(control, nullptr) << "control " << id;
        return control;
    }

    // Declared first because base, temp and the runtime folder are built from it, and members are
    // initialised in declaration order. Destruction runs in reverse, so the folder outlives the
    // environment settings and the message recorder.
    TempDir dir;
    // Spaces, double quotes, a percent sign and a non-ASCII letter run through each path below the
    // base folder. Code that builds a command line, a format string or a settings path without
    // proper quoting therefore fails in ordinary tests too.
    const std::string base = dir / "Norvik \"home\" 100% \xC3\xA4/";
    const std::string temp = dir / "tmp/";
    ScopedEnv home{"NORVIK_HOME", base};
    ScopedEnv tmp{"TMPDIR", temp};
    // Instance sockets are created below this folder, so a test cannot meet a program the user
    // already has running, or another test's window. Child processes inherit the value and so find
    // the same sockets.
    ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path()};
    // Stands in for real message boxes: a request is stored in shown and answered at once with
    // answer. Tests set answer before the action that asks, and clear shown when they count
    // questions per step.
    ScopedMessageRecorder messages;
};

// The labels and inputs that belong to the cover page. They share one visibility, which follows
// the cover-page choice.
constexpr int kCoverFields[] = {D::kRecipientLabel, D::kSubjectLabel, D::kRemarksLabel,
                                D::kRecipient,      D::kSubject,      D::kRemarks};
// These buttons lie below the cover fields, so they have to move by the amount the window shrinks
// or grows.
constexpr int kBottomButtons[] = {D::kSend, D::kClose, D::kConfigure};
// Control ids governed by the Schedule check box. The tests check them as a group, so a control
// left out of the enabling code shows up by its id.
constexpr int kScheduleControls[] = {1035, 1027, 1017, 1028, 1031, 1029, 1030, 1032, 1033};

// Measures the window before the switch, then checks that Exclude takes exactly 50 pixels off the
// height and that Include gives them back. Going there and back catches an offset applied twice or
// not undone. No show() is called, yet the fields must report isVisible() at the end, so
// constructing the dialog has to leave its window visible.
TEST_F(NorvikUiTest, ExcludeHidesTheCoverFieldsAndShrinksTheWindowIncludeRestoresIt) {
    D dialog("");
    auto* choice = Control<QComboBox>(&dialog, D::kCoverPageChoice);
    ASSERT_EQ(choice->count(), 2);
    EXPECT_EQ(choice->itemText(0), "Include");
    EXPECT_EQ(choice->itemText(1), "Exclude");
    EXPECT_EQ(choice->currentIndex(), 0);
    const QSize fullSize = dialog.size();
    const QPoint corner = dialog.pos();
    std::map<int, QRect> buttons;
    for (const int id : kBottomButtons) {
        buttons[id] = FindControlWidget(&dialog, id)->geometry();
    }

    // The geometry is read straight after this call with no event loop in between, so hiding,
    // resizing and moving have to happen synchronously in response to the index change.
    choice->setCurrentIndex(1);
    EXPECT_EQ(dialog.size(), QSize(fullSize.width(), fullSize.height() - 50));
    EXPECT_EQ(dialog.pos(), corner);
    for (const int id : kCoverFields) {
        EXPECT_FALSE(FindControlWidget(&dialog, id)->isVisible()) << id;
    }
    for (const int id : kBottomButtons) {
        // The move is purely vertical: a button recorded with its top at y = 400 has to be at y =
        // 350 now, with the same x, width and height.
        EXPECT_EQ(FindControlWidget(&dialog, id)->geometry(), buttons[id].translated(0, -50)) << id;
    }

    choice->setCurrentIndex(0);
    EXPECT_EQ(dialog.size(), fullSize);
    EXPECT_EQ(dialog.pos(), corner);
    for (const int id : kCoverFields) {
        EXPECT_TRUE(FindControlWidget(&dialog, id)->isVisible()) << id;
    }
    for (const int id : kBottomButtons) {
        EXPECT_EQ(FindControlWidget(&dialog, id)->geometry(), buttons[id]) << id;
    }
}

// Matching ignores case and accepts a shortened stored value: "exc" selects Exclude at index 1. A
// value that begins neither entry, such as "None", leaves the box without a selection (-1), and
// the window then takes the reduced layout, 50 pixels shorter and without the subject field.
TEST_F(NorvikUiTest, TheStoredCoverChoiceIsFoundByItsBeginning) {
    struct Case {
        const char* stored;
        int selected;
        int height; // below the full height
    };
    const Case cases[] = {{"Exclude", 1, 50}, {"exc", 1, 50}, {"INCLUDE", 0, 0}, {"None", -1, 50}};
    for (const auto& c : cases) {
        WriteSettings(std::string("CoverPage=") + c.stored + "\n");
        D dialog("");
        EXPECT_EQ(Control<QComboBox>(&dialog, D::kCoverPageChoice)->currentIndex(), c.selected) << c.stored;
        // InitialRect() keeps the full-size geometry, so the difference is 0 with the cover fields
        // shown and 50 with them hidden, whatever the absolute size of the window is.
        EXPECT_EQ(dialog.InitialRect().height() - dialog.height(), c.height) << c.stored;
        EXPECT_EQ(Control<QWidget>(&dialog, D::kSubject)->isVisible(), c.selected == 0) << c.stored;
    }
}

// The base folder of a fresh fixture holds no settings file, so each value here comes from the
// dialog itself. The expected texts also fix the display formats, such as 00:00 for a retry time
// that was not set.
TEST_F(NorvikUiTest, WithoutASettingsFileTheWindowShowsTheDefaults) {
    D dialog("");
    EXPECT_TRUE(Control<QRadioButton>(&dialog, D::kSendSingleFax)->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(&dialog, D::kSendIndividually)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(&dialog, D::kSendImmediate)->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(&dialog, D::kPostpone)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(&dialog, D::kSchedule)->isChecked());
    EXPECT_EQ(Control<QLineEdit>(&dialog, D::kRetryDays)->text(), "0");
    EXPECT_EQ(Control<QTimeEdit>(&dialog, D::kRetryTime)->text(), "00:00");
    EXPECT_EQ(Control<QLineEdit>(&dialog, D::kMaxDials)->text(), "0");
    EXPECT_EQ(Control<QComboBox>(&dialog, D::kAddressBook)->currentText(), "Select from Address Book");
    EXPECT_EQ(dialog.windowTitle(), "Norvik - Send Fax");
    auto* link = Control<QLabel>(&dialog, D::kMakerLink);
    EXPECT_EQ(link->text(), "https://www.orvane.example/");
    EXPECT_FALSE(Control<QLabel>(&dialog, D::kLogo)->pixmap().isNull());
}

TEST_F(NorvikUiTest, ScheduleEnablesItsNineControls) {
    WriteSettings("ScheduleTrue=0\n");
    D dialog("");
    for (const int id : kScheduleControls) {
        EXPECT_FALSE(FindControlWidget(&dialog, id)->isEnabled()) << id;
    }
    dialog.show();
    auto* schedule = Control<QCheckBox>(&dialog, D::kSchedule);
    // The click goes 6 pixels from the left edge, onto the indicator. QCheckBox reacts to clicks
    // on its indicator and label but not on empty space to their right, so a click in the centre
    // of a wide check box could miss. A real click is used so that the signals of user input are
    // emitted.
    QTest::mouseClick(schedule, Qt::LeftButton, {}, QPoint(6, schedule->height() / 2));
    ASSERT_TRUE(schedule->isChecked());
    for (const int id : kScheduleControls) {
        EXPECT_TRUE(FindControlWidget(&dialog, id)->isEnabled()) << id;
    }
    QTest::mouseClick(schedule, Qt::LeftButton, {}, QPoint(6, schedule->height() / 2));
    for (const int id : kScheduleControls) {
        EXPECT_FALSE(FindControlWidget(&dialog, id)->isEnabled()) << id;
    }
}

// Dates are read month first, so 1/2/2027 is 2 January. Times may be in 24-hour form or carry AM
// or PM: 2:45 PM becomes 14:45. An empty or missing time gives 00:00. Text that is no date at all
// gives 30 December 1899, while a date-shaped value with month 14 leaves the picker on today.
TEST_F(NorvikUiTest, StoredDatesAndTimesSetThePickers) {
    struct Case {
        std::string settings;
        QDate date;
        QTime postponedTime;
        QTime retryTime;
    };
    const QDate today = QDate::currentDate();
    const Case cases[] = {
        {"SchSendPost=1\nSchPostPonDate=12/24/2026\nSchPostPonTime=14:30\nKeepTryingHour=02:15\n",
         QDate(2026, 12, 24), QTime(14, 30), QTime(2, 15)},
        {"SchSendPost=1\nSchPostPonDate=12/24/2026\nSchPostPonTime=\nKeepTryingHour=\n", QDate(2026, 12, 24),
         QTime(0, 0), QTime(0, 0)},
        {"SchSendPost=1\nSchPostPonDate=1/2/2027\nSchPostPonTime=2:45 PM\nKeepTryingHour=1:05 AM\n",
         QDate(2027, 1, 2), QTime(14, 45), QTime(1, 5)},
        {"SchSendPost=1\nSchPostPonDate=not a date\nSchPostPonTime=14:30\n", QDate(1899, 12, 30),
         QTime(14, 30), QTime(0, 0)},
        {"SchSendPost=1\nSchPostPonDate=14/24/2026\nSchPostPonTime=14:30\n", today, QTime(14, 30),
         QTime(0, 0)},
    };
    for (const auto& c : cases) {
        WriteSettings(c.settings);
        D dialog("");
        EXPECT_EQ(Control<QDateEdit>(&dialog, D::kPostponedDate)->date(), c.date) << c.settings;
        const QTime postponed = Control<QTimeEdit>(&dialog, D::kPostponedTime)->time();
        // Rebuilt from hour and minute because the picker may hold seconds that it does not show,
        // and the expected times have none.
        EXPECT_EQ(QTime(postponed.hour(), postponed.minute()), c.postponedTime) << c.settings;
        const QTime retry = Control<QTimeEdit>(&dialog, D::kRetryTime)->time();
        EXPECT_EQ(QTime(retry.hour(), retry.minute()), c.retryTime) << c.settings;
    }
    // Without "Pospond to " the stored date and time are not read.
    WriteSettings("SchSendPost=0\nSchPostPonDate=12/24/2026\nSchPostPonTime=14:30\n");
    // The file now holds a valid future date but SchSendPost=0, so a picker showing today proves
    // that the flag was consulted.
    D dialog("");
    EXPECT_EQ(Control<QDateEdit>(&dialog, D::kPostponedDate)->date(), today);
}

// A round trip through the file. The first dialog lives in an inner scope and is destroyed before
// the second is built, so whatever the second window shows can only have come from the settings
// file.
TEST_F(NorvikUiTest, ConfigureWritesWhatTheWindowShowsAndTheNextWindowReadsItBack) {
    {
        D dialog("");
        dialog.show();
        Control<QLineEdit>(&dialog, D::kFaxNumbers)->setText("613 555 0101; 613 555 0102");
        Control<QLineEdit>(&dialog, D::kRecipient)->setText("Ann \"A\" 100%");
        Control<QLineEdit>(&dialog, D::kSubject)->setText("Quarterly \xC3\xA4");
        Control<QPlainTextEdit>(&dialog, D::kRemarks)->setPlainText("first line\nsecond line");
        QTest::mouseClick(Control<QRadioButton>(&dialog, D::kSendIndividually), Qt::LeftButton);
        Control<QCheckBox>(&dialog, D::kSchedule)->setChecked(true);
        // setChecked() does not emit clicked(), the signal a user's click gives. The method that
        // enables the schedule controls is therefore called directly before they are filled in.
        dialog.UpdateScheduleControls();
        Control<QRadioButton>(&dialog, D::kPostpone)->setChecked(true);
        Control<QDateEdit>(&dialog, D::kPostponedDate)->setDate(QDate(2026, 12, 24));
        Control<QTimeEdit>(&dialog, D::kPostponedTime)->setTime(QTime(14, 30));
        Control<QLineEdit>(&dialog, D::kRetryDays)->setText("2");
        Control<QTimeEdit>(&dialog, D::kRetryTime)->setTime(QTime(3, 0));
        Control<QLineEdit>(&dialog, D::kMaxDials)->setText("5");
        QTest::mouseClick(Control<QPushButton>(&dialog, D::kConfigure), Qt::LeftButton);
    }
    // Compared byte for byte, so key spelling, key order and formats are all fixed here. There is
    // one header and 17 keys, which makes the 18 newlines other tests count. The line break inside
    // Remarks is written as a backslash and an n, since a raw one would split the value over two
    // lines; the date is written month first and the times in 24-hour form.
    EXPECT_EQ(ReadFileBytes(settingsFile()), "[Setting]\n"
                                             "CoverPage=Include\n"
                                             "Receipient=Ann \"A\" 100%\n"
                                             "Subject=Quarterly \xC3\xA4\n"
                                             "Remarks=first line\\nsecond line\n"
                                             "SendSingleFax=0\n"
                                             "SendIndividually=1\n"
                                             "FaxNumbers=613 555 0101; 613 555 0102\n"
                                             "AddressBook=Select from Address Book\n"
                                             "NotifyEmail=\n"
                                             "SchSendImm=0\n"
                                             "SchSendPost=1\n"
                                             "SchPostPonDate=12/24/2026\n"
                                             "SchPostPonTime=14:30\n"
                                             "KeepTryingDay=2\n"
                                             "KeepTryingHour=03:00\n"
                                             "MaxDial=5\n"
                                             "ScheduleTrue=1\n");
    D again("");
    EXPECT_EQ(Control<QPlainTextEdit>(&again, D::kRemarks)->toPlainText(), "first line\nsecond line");
    EXPECT_TRUE(Control<QRadioButton>(&again, D::kSendIndividually)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(&again, D::kSchedule)->isChecked());
    EXPECT_EQ(Control<QDateEdit>(&again, D::kPostponedDate)->date(), QDate(2026, 12, 24));
    EXPECT_EQ(Control<QLineEdit>(&again, D::kMaxDials)->text(), "5");
}

// Follows one Send from the window to the outbox: settings are saved, the cover page is made, and
// both are placed with copies of the checked documents in a new job folder. A second Send then
// shows that the job's content is decided afresh from the check marks and the cover choice of that
// moment.
TEST_F(NorvikUiTest, SendLeavesTheSettingsACoverPageAndAJobFolderForTheFaxService) {
    // Print files with the characters paths really carry; the second is not
    // checked and is left out of the job.
    const std::string spool = dir / "spool \"Q4\" 100% \xC3\xA9/";
    fs::create_directories(spool);
    const std::vector<std::string> printed = {spool + "1 \"letter\".ps", spool + "2-memo.ps",
                                              spool + "3 annexe.PS"};
    D dialog("");
    dialog.show();
    for (const std::string& path : printed) {
        // Each file contains its own path, so the copies in the job can be matched to their
        // sources by content although they were renamed.
        WriteFileBytes(path, "%!PS\n% " + path + "\n");
        // AcceptCommandLine() is given a complete line with the program name in front, as a later
        // start sends it. The constructor calls in these tests pass the arguments alone.
        dialog.AcceptCommandLine(JoinCommandLine({"/prog", "-fromspooler", "-pages", "1", path, "t"}));
    }
    // Rows count from 0, so this is the memo. The remaining documents are numbered without a gap:
    // rows 0 and 2 become document-001.ps and document-002.ps.
    Control<QListWidget>(&dialog, D::kDocuments)->item(1)->setCheckState(Qt::Unchecked);
    Control<QLineEdit>(&dialog, D::kFaxNumbers)->setText("613 555 0101");
    Control<QLineEdit>(&dialog, D::kSubject)->setText("Invoice");
    QTest::mouseClick(Control<QPushButton>(&dialog, D::kSend), Qt::LeftButton);

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(dialog.isVisible()) << "the window stays open after a send";
    const std::string settings = ReadFileBytes(settingsFile());
    EXPECT_NE(settings.find("FaxNumbers=613 555 0101\n"), std::string::npos) << settings;
    EXPECT_EQ(std::count(settings.begin(), settings.end(), '\n'), 18) << settings;
    // The cover page's only copy is the job's: nothing is left in the
    // temporary folder, the base folder or beside the tools.
    EXPECT_EQ(FilesIn(temp), std::vector<std::string>{});
    EXPECT_EQ(FilesIn(base), std::vector<std::string>{fs::path(settingsFile()).filename().string()});
    // The cover tools work below the base folder, so a working file left beside them would show
    // here. The stamping tool itself is a symbolic link and is not listed.
    EXPECT_EQ(FilesIn(base + "Xtra/PD/"), std::vector<std::string>{});

    // One complete job, the user's alone, with copies of what was sent.
    std::vector<fs::path> jobs(fs::directory_iterator(base + "Outbox"), fs::directory_iterator());
    ASSERT_EQ(jobs.size(), 1u);
    const std::string job = jobs[0].string() + "/";
    EXPECT_TRUE(jobs[0].filename().string().starts_with("job-")) << job;
    EXPECT_EQ(FilesIn(job),
              (std::vector<std::string>{"cover.ps", "document-001.ps", "document-002.ps", "settings.ini"}));
    // The job holds its own copy of the settings, identical at this moment to the shared file. A
    // later change to the shared file must not reach it.
    EXPECT_EQ(ReadFileBytes(job + "settings.ini"), settings);
    EXPECT_TRUE(ReadFileBytes(job + "cover.ps").starts_with("%!PS"));
    EXPECT_EQ(ReadFileBytes(job + "document-001.ps"), "%!PS\n% " + printed[0] + "\n");
    EXPECT_EQ(ReadFileBytes(job + "document-002.ps"), "%!PS\n% " + printed[2] + "\n");
    EXPECT_EQ(test::FileMode(job), 0700);
    EXPECT_EQ(test::FileMode(job + "document-001.ps"), 0600);

    // The sent documents are unchecked and say so; the window says where
    // the job went.
    auto* list = Control<QListWidget>(&dialog, D::kDocuments);
    // The mark is appended after the original line text with two spaces before the bracket. Only
    // the shape of the time is checked, because the minute may change while the test runs.
    const QRegularExpression sentMark("^.+  \\(sent [0-2][0-9]:[0-5][0-9], waiting for the fax service\\)$");
    for (const int row : {0, 2}) {
        EXPECT_EQ(list->item(row)->checkState(), Qt::Unchecked) << row;
        EXPECT_TRUE(sentMark.match(list->item(row)->text()).hasMatch())
            << list->item(row)->text().toStdString();
    }
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(list->item(1)->text().contains("sent")) << list->item(1)->text().toStdString();
    // No fax service runs here: the job waits in the outbox, and the window
    // says so (a running one is in TheNoticeSaysWhenNoFaxServiceRuns).
    EXPECT_TRUE(QRegularExpression("^Sent at [0-2][0-9]:[0-5][0-9], but the fax service \\(norvik-faxd\\) is "
                                   "not running: the fax waits until it runs\\.$")
                    .match(Control<QLabel>(&dialog, D::kNotice)->text())
                    .hasMatch())
        << Control<QLabel>(&dialog, D::kNotice)->text().toStdString();
    // Being unsent does not depend on the check mark. A Send clears the marks of what it sent, so
    // an unchecked row may be sent or merely left out, and the dialog has to remember which.
    EXPECT_TRUE(dialog.HasUnsentDocuments()) << "the unchecked memo was never sent";

    // Excluded, the cover page stays out of the next job, which carries only
    // what is checked now.
    list->item(1)->setCheckState(Qt::Checked);
    Control<QComboBox>(&dialog, D::kCoverPageChoice)->setCurrentIndex(1);
    // OnSend() is called directly because it returns the outcome with the job's folder. It also
    // avoids the short time after a click in which the Send button is disabled.
    const SendOutcome second = dialog.OnSend();
    ASSERT_NE(second.faxJobFolder, "");
    // Numbering starts again in each job, so the memo is document-001.ps here although it sits in
    // the second row.
    EXPECT_EQ(FilesIn(second.faxJobFolder), (std::vector<std::string>{"document-001.ps", "settings.ini"}));
    EXPECT_EQ(ReadFileBytes(second.faxJobFolder + "/document-001.ps"), "%!PS\n% " + printed[1] + "\n");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(dialog.HasUnsentDocuments());
}

// Follows a single list line from waiting to queued. The service object runs inside the test and
// takes the job from the same base folder; the dialog then has to notice the change while the
// event loop runs, since nobody tells it directly.
TEST_F(NorvikUiTest, ASentJobsLinesFollowTheFaxService) {
    constexpr int kProgressPatienceMs = 15000;
    const std::string document = dir / "letter \"A\" 100%.ps";
    WriteFileBytes(document, "%!PS\n");
    D dialog(JoinCommandLine({"-fromspooler", "-pages", "1", document, "Letter"}));
    dialog.show();
    Control<QLineEdit>(&dialog, D::kFaxNumbers)->setText("0301");
    Control<QComboBox>(&dialog, D::kCoverPageChoice)->setCurrentIndex(1);
    ASSERT_NE(dialog.OnSend().faxJobFolder, "");
    // The item pointer is kept across the status change, so the dialog has to update the text of
    // the existing row. Rebuilding the list would leave this pointer dangling.
    auto* line = Control<QListWidget>(&dialog, D::kDocuments)->item(0);
    EXPECT_TRUE(line->text().endsWith(", waiting for the fax service)")) << line->text().toStdString();

    // The fax service hands the job on: a sendfax at the edge of the test's
    // own answers as HylaFAX's does when it queues a fax.
    const std::string sendfax = dir / "sendfax";
    // Answers with one fixed line and never contacts a server, so the submission succeeds at once.
    // It needs execute permission, which the next statement gives, because the service starts it
    // as a program.
    WriteFileBytes(sendfax, "#!/bin/sh\necho 'request id is 7 (group id 7) for host localhost (1 file)'\n");
    fs::permissions(sendfax, fs::perms::owner_all);
    FaxJobService service({base, {sendfax, "localhost"}, "/bin/false", dir.path(), 1});
    ASSERT_EQ(service.SubmitWaitingJobs(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return line->text().endsWith(", queued)"); }, kProgressPatienceMs))
        << "the line still says: " << line->text().toStdString();
    // Anchored at both ends, so the new state has to replace the old one. A line carrying both
    // "waiting for the fax service" and "queued" would pass the check before this one's kind of
    // suffix test but fail here.
    EXPECT_TRUE(QRegularExpression("^1p  \\| Letter  \\(sent [0-2][0-9]:[0-5][0-9], queued\\)$")
                    .match(line->text())
                    .hasMatch())
        << line->text().toStdString();
}

// The notice tells whether a fax service runs to take the job, follows it
// starting and stopping while the job waits, and shows its whole text.
TEST_F(NorvikUiTest, TheNoticeFollowsTheFaxServiceStartingAndStopping) {
    constexpr int kNoticePatienceMs = 20000;
    const std::string document = dir / "memo 'b'.ps";
    WriteFileBytes(document, "%!PS\n");
    D dialog(JoinCommandLine({"-fromspooler", "-pages", "1", document, "Memo"}));
    dialog.show();
    Control<QLineEdit>(&dialog, D::kFaxNumbers)->setText("0301");
    Control<QComboBox>(&dialog, D::kCoverPageChoice)->setCurrentIndex(1);
    // Fetched under its own class, not as a plain label, because ShowsWholeText() tells whether
    // the current text fits. Both wordings are checked, since they differ in length.
    auto* notice = Control<CStatusLine>(&dialog, D::kNotice);
    ASSERT_NE(dialog.OnSend().faxJobFolder, "");
    const QRegularExpression waiting(
        "^Sent at [0-2][0-9]:[0-5][0-9], but the fax service \\(norvik-faxd\\) is not "
        "running: the fax waits until it runs\\.$");
    const QRegularExpression taken(
        "^Sent to the fax service at [0-2][0-9]:[0-5][0-9]\\. The sent documents are "
        "unchecked\\.$");
    EXPECT_TRUE(waiting.match(notice->text()).hasMatch()) << notice->text().toStdString();
    EXPECT_TRUE(notice->ShowsWholeText()) << "the notice is cut off: " << notice->text().toStdString();

    // The real service of this base folder, with no HylaFAX server to reach:
    // the job stays with it, and the window follows it.
    ScopedEnv host("NORVIK_FAX_HOST", "127.0.0.1:1");
    const pid_t service = test::SpawnChild({orvane::test::kNorvikFaxd});
    ASSERT_GT(service, 0);
    // Kept in a variable and checked with EXPECT, so the test goes on to stop and reap the service
    // whatever the result. A fatal assertion would return here and leave the child running.
    const bool told =
        QTest::qWaitFor([&] { return taken.match(notice->text()).hasMatch(); }, kNoticePatienceMs);
    EXPECT_TRUE(told) << "the notice still says, 20 s after norvik-faxd started: "
                      << notice->text().toStdString();
    EXPECT_TRUE(notice->ShowsWholeText()) << "the notice is cut off: " << notice->text().toStdString();

    kill(service, SIGTERM);
    EXPECT_TRUE(test::FinishChild(service, std::chrono::seconds(10)).has_value())
        << "norvik-faxd did not end within 10 s of SIGTERM";
    // Waiting for the return to the first wording means something only if the notice had changed.
    // Had it never changed, the old text would match at once and prove nothing.
    if (told) {
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return waiting.match(notice->text()).hasMatch(); }, kNoticePatienceMs))
            << "the notice still says, 20 s after norvik-faxd ended: " << notice->text().toStdString();
    }
}

// Each click would find the cover page included and so have something to send, which means that
// unchecking the sent documents cannot prevent a second job. The Send button itself has to ignore
// the extra clicks for a while and then become usable again.
TEST_F(NorvikUiTest, OneSendMakesOneJobHoweverOftenSendIsPressed) {
    const std::string document = dir / "memo \"1\".ps";
    WriteFileBytes(document, "%!PS\n");
    D dialog(JoinCommandLine({"-fromspooler", "-pages", "1", document, "Memo"}));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    Control<QLineEdit>(&dialog, D::kFaxNumbers)->setText("0301");
    auto* send = Control<QPushButton>(&dialog, D::kSend);
    // A double click whose second click comes once the first Send is done,
    // then a double click as the platform delivers it: the cover page
    // (included) alone would make a job of its own.
    QTest::mouseClick(send, Qt::LeftButton);
    QTest::mouseClick(send, Qt::LeftButton);
    QTest::mouseDClick(send, Qt::LeftButton);
    // The outbox is made on demand, and iterating a missing folder throws, so a missing one is
    // counted as zero jobs and gives an ordinary test failure.
    EXPECT_EQ(fs::exists(base + "Outbox")
                  ? std::distance(fs::directory_iterator(base + "Outbox"), fs::directory_iterator())
                  : 0,
              1);
    EXPECT_TRUE(messages.shown.empty());
    // Send comes back once a double click is over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return send->isEnabled(); }, 10000)) << "Send stayed disabled";
}

// Returns the job folders with a trailing slash, so a file name can be appended directly, and an
// empty list when there is no outbox yet. The order is by name; taking the last element as the
// newest job relies on job names sorting in the order they were made.
std::vector<std::string> OutboxJobs(const std::string& base) {
    std::vector<std::string> jobs;
    if (fs::exists(base + "Outbox")) {
        for (const auto& entry : fs::directory_iterator(base + "Outbox")) {
            jobs.push_back(entry.path().string() + "/");
        }
    }
    std::sort(jobs.begin(), jobs.end());
    return jobs;
}

// The first Send has a checked document and asks nothing. It also unchecks that document, which
// sets up the later Sends: they would fax the cover page alone, so each has to ask first and name
// the numbers as they were entered.
TEST_F(NorvikUiTest, ASendWithNoDocumentCheckedAsksBeforeFaxingTheCoverPageAlone) {
    constexpr int kSendBackPatienceMs = 10000;
    const std::string document = dir / "memo.ps";
    WriteFileBytes(document, "%!PS\n");
    D dialog(JoinCommandLine({"-fromspooler", "-pages", "1", document, "Memo"}));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    Control<QLineEdit>(&dialog, D::kFaxNumbers)->setText("0301;0302");
    auto* send = Control<QPushButton>(&dialog, D::kSend);
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_EQ(OutboxJobs(base).size(), 1u);
    EXPECT_TRUE(messages.shown.empty()) << "a Send with a checked document asks nothing";

    // The Send unchecked the memo: a second Send has only the cover page.
    struct Case {
        MessageAnswer answer;
        std::size_t jobs;
    };
    // The counts are totals for the whole outbox, which already holds one job. No and Ok both
    // leave it at 1, so anything but Yes counts as a refusal; Yes comes last because it adds the
    // second job.
    const Case cases[] = {{MessageAnswer::No, 1}, {MessageAnswer::Ok, 1}, {MessageAnswer::Yes, 2}};
    for (const auto& c : cases) {
        messages.shown.clear();
        messages.answer = c.answer;
        // Send stays disabled for a moment after a click, and a click on a disabled button is
        // dropped. Without this wait the next click would raise no question.
        ASSERT_TRUE(QTest::qWaitFor([&] { return send->isEnabled(); }, kSendBackPatienceMs))
            << "Send stayed disabled";
        QTest::mouseClick(send, Qt::LeftButton);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNoDefaultNo);
        EXPECT_EQ(messages.shown[0].text, "No document is checked. Fax the cover page alone to 0301;0302?");
        EXPECT_EQ(OutboxJobs(base).size(), c.jobs);
    }
    EXPECT_EQ(FilesIn(OutboxJobs(base).back()), (std::vector<std::string>{"cover.ps", "settings.ini"}));
}

// The dialog distinguishes numbers left from an earlier job, which typing should replace, from
// numbers the user typed for this one, which a click must not select. The steps build on each
// other: 6135550101 becomes 0301, then 03019, and after a Send 0302.
TEST_F(NorvikUiTest, CarriedOverNumbersAreSelectedWhenTheFieldTakesTheFocus) {
    constexpr int kSelectPatienceMs = 5000;
    WriteSettings("FaxNumbers=6135550101\n");
    const std::string document = dir / "memo.ps";
    WriteFileBytes(document, "%!PS\n");
    D dialog(JoinCommandLine({"-fromspooler", "-pages", "1", document, "Memo"}));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* numbers = Control<QLineEdit>(&dialog, D::kFaxNumbers);
    auto* subject = Control<QLineEdit>(&dialog, D::kSubject);
    constexpr int kMomentMs = 100;
    // The focus goes to the subject first so that the click is what brings it into the numbers
    // field. A mouse press also places the cursor and clears a selection, so the dialog's
    // selection may come only after the click; it is waited for, and typing starts once it is
    // there.
    const auto clickInAndType = [&](const char* typed, bool selects) {
        subject->setFocus();
        QTest::mouseClick(numbers, Qt::LeftButton, {}, numbers->rect().center());
        if (selects) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return numbers->hasSelectedText(); }, kSelectPatienceMs))
                << "the carried-over numbers were not selected";
        } else {
            QTest::qWait(kMomentMs); // the moment a selection would take
        }
        QTest::keyClicks(numbers, typed);
    };
    // Typing replaces the last job's numbers.
    clickInAndType("0301", true);
    EXPECT_EQ(numbers->text(), "0301");
    // Numbers the user typed are this job's: a click goes to where it is.
    clickInAndType("9", false);
    EXPECT_EQ(numbers->text(), "03019");
    // After a Send they are the last job's again.
    QTest::mouseClick(Control<QPushButton>(&dialog, D::kSend), Qt::LeftButton);
    ASSERT_EQ(OutboxJobs(base).size(), 1u);
    clickInAndType("0302", true);
    EXPECT_EQ(numbers->text(), "0302");
    // Tabbing in from the cover-page choice, too.
    auto* choice = Control<QComboBox>(&dialog, D::kCoverPageChoice);
    choice->setFocus();
    QTest::keyClick(choice, Qt::Key_Tab);
    // Checks the tab order as well: the numbers field has to come directly after the cover-page
    // choice. It is fatal because the selection wait below has no meaning when another widget has
    // the focus.
    ASSERT_EQ(QApplication::focusWidget(), numbers);
    ASSERT_TRUE(QTest::qWaitFor([&] { return numbers->selectedText() == "0302"; }, kSelectPatienceMs))
        << "the numbers of the job just sent were not selected";
}

// A Send saves the settings, makes the cover page and fills the job folder. The stamping tool is
// replaced by a script that changes the shared file in the middle of this, which makes the clash
// happen in every run. The shared file must then say 0999 and the job 0301.
TEST_F(NorvikUiTest, AJobCarriesTheSettingsOfItsSendWhateverTheSharedFileSaysLater) {
    // Another window of the same user saves its numbers while this Send
    // makes its cover page.
    const std::string stamper = base + kStampingToolPath;
    // The tool is a symbolic link to the system's pdftk. It has to be removed first, because
    // writing to the path would follow the link and hit the real program.
    fs::remove(stamper);
    // After changing the numbers the script replaces itself with the real pdftk and passes its
    // arguments on unchanged, so the cover page is still made and the Send succeeds. The file's
    // path comes from an environment variable, which avoids quoting the awkward base folder inside
    // the script.
    WriteFileBytes(stamper, "#!/bin/sh\nsed -i 's/^FaxNumbers=.*/FaxNumbers=0999/' \"$NORVIK_SETTINGS\"\n"
                            "exec /usr/bin/pdftk \"$@\"\n");
    fs::permissions(stamper, fs::perms::owner_all);
    ScopedEnv shared{"NORVIK_SETTINGS", settingsFile()};
    const std::string document = dir / "memo.ps";
    WriteFileBytes(document, "%!PS\n");
    D dialog(JoinCommandLine({"-fromspooler", "-pages", "1", document, "Memo"}));
    dialog.show();
    Control<QLineEdit>(&dialog, D::kFaxNumbers)->setText("0301");
    QTest::mouseClick(Control<QPushButton>(&dialog, D::kSend), Qt::LeftButton);
    // The text after the macro is evaluated only when the check fails, so shown[0] is not touched
    // while the list is empty.
    EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
    ASSERT_EQ(OutboxJobs(base).size(), 1u);
    // Confirms that the script really ran during the Send. Without this the check on the job's
    // copy could pass with no clash at all.
    EXPECT_NE(ReadFileBytes(settingsFile()).find("FaxNumbers=0999\n"), std::string::npos)
        << "the other window's save did not happen";
    const std::string sent = ReadFileBytes(OutboxJobs(base)[0] + "settings.ini");
    EXPECT_NE(sent.find("FaxNumbers=0301\n"), std::string::npos) << sent;
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '\n'), 18) << sent;
    EXPECT_EQ(test::FileMode(OutboxJobs(base)[0] + "settings.ini"), 0600);
}

// In the numbers field each pasted line is a number: line breaks become semicolons, surrounding
// blanks go, and empty lines or an existing semicolon do not produce a doubled one. Thus " 0301;",
// an empty line and " 0302 " give "0301;0302". The other fields keep the first line, so "Invoice"
// stays and "March" is dropped.
TEST_F(NorvikUiTest, PastedLinesStayOnOneLineAndEveryPastedNumberIsKept) {
    D dialog("");
    dialog.show();
    struct Case {
        int field;
        const char* pasted;
        const char* kept;
    };
    const Case cases[] = {
        {D::kFaxNumbers, "613 555 0101\r\n", "613 555 0101"},
        {D::kFaxNumbers, "\n0301\n0302\n", "0301;0302"},
        {D::kFaxNumbers, "0301\n0302\n0303", "0301;0302;0303"},
        {D::kFaxNumbers, " 0301;\r\n\r\n 0302 \n", "0301;0302"},
        {D::kSubject, "Invoice\nMarch", "Invoice"},
        {D::kRecipient, "Dr. Chen\r", "Dr. Chen"},
    };
    for (const auto& c : cases) {
        auto* field = Control<QLineEdit>(&dialog, c.field);
        field->clear();
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
        // Pastes with the keyboard so that the text takes the field's own paste path. Setting the
        // text directly would skip the handling under test.
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(field->text().toStdString(), c.kept) << c.pasted;
    }
    // A trailing line break set by program instead of a paste. It must not show in the question or
    // the saved line, where it would leave an empty line in the settings file.
    Control<QLineEdit>(&dialog, D::kFaxNumbers)->setText("613 555 0101\n");
    // Nothing is listed: the job is the cover page alone, which is asked.
    messages.answer = MessageAnswer::Yes;
    const SendOutcome outcome = dialog.OnSend();
    EXPECT_TRUE(outcome.settingsSaved);
    EXPECT_NE(outcome.faxJobFolder, "");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "No document is checked. Fax the cover page alone to 613 555 0101?");
    EXPECT_NE(ReadFileBytes(settingsFile()).find("FaxNumbers=613 555 0101\n"), std::string::npos);
}

// Three reasons for refusing a Send, each reported by exactly one message. The first two are
// things the user can correct and give a warning; a document that cannot be copied is an error. In
// each case the message also says that nothing was handed over.
TEST_F(NorvikUiTest, ASendWithNothingToSendMakesNoJobAndSaysWhy) {
    const std::string document = dir / "memo.ps";
    WriteFileBytes(document, "%!PS\n");
    struct Case {
        const char* numbers;
        bool includeCover;
        bool documentChecked;
        bool documentGone;
        MessageIcon icon;
        const char* says;
    };
    // The numbers " ; ;" consist of separators and blanks alone, so they hold no number although
    // the field is not empty. In the last case the document disappears after it was listed, so the
    // failure comes while the job folder is being filled.
    const Case cases[] = {
        {" ; ;", true, true, false, MessageIcon::Warning, "Enter at least one fax number"},
        {"0301", false, false, false, MessageIcon::Warning,
         "Check a document to send, or include the cover page"},
        {"0301", true, true, true, MessageIcon::Error, "memo.ps could not be copied"},
    };
    for (const auto& c : cases) {
        messages.shown.clear();
        if (!c.documentGone) {
            WriteFileBytes(document, "%!PS\n");
        }
        D dialog("");
        dialog.AcceptCommandLine(JoinCommandLine({"/prog", "-fromspooler", "-pages", "1", document, "t"}));
        // Removed after the line was accepted, because the row has to exist and be checked for the
        // Send to try the copy.
        if (c.documentGone) {
            fs::remove(document);
        }
        Control<QListWidget>(&dialog, D::kDocuments)
            ->item(0)
            ->setCheckState(c.documentChecked ? Qt::Checked : Qt::Unchecked);
        Control<QComboBox>(&dialog, D::kCoverPageChoice)->setCurrentIndex(c.includeCover ? 0 : 1);
        Control<QLineEdit>(&dialog, D::kFaxNumbers)->setText(c.numbers);
        const SendOutcome outcome = dialog.OnSend();
        EXPECT_EQ(outcome.faxJobFolder, "") << c.says;
        ASSERT_EQ(messages.shown.size(), 1u) << c.says;
        EXPECT_EQ(messages.shown[0].icon, c.icon) << c.says;
        EXPECT_NE(messages.shown[0].text.find(c.says), std::string::npos) << messages.shown[0].text;
        EXPECT_NE(messages.shown[0].text.find("not handed to the fax service"), std::string::npos);
        // Nothing half-written is left for the service to find.
        EXPECT_TRUE(!fs::exists(base + "Outbox") || fs::is_empty(base + "Outbox")) << c.says;
    }
}

// The failure is caused by removing both links before the Send. The settings are still saved,
// since that step comes before the cover page, but no job is made and both path strings in the
// outcome stay empty.
TEST_F(NorvikUiTest, ACoverPageThatCannotBeMadeStopsOnlyASendThatIncludesIt) {
    // Neither cover tool is there: no cover page can be made.
    fs::remove(base + kStampingToolPath);
    fs::remove(base + kNorvikGhostscriptPath);
    const std::string document = dir / "memo.ps";
    WriteFileBytes(document, "%!PS\n");
    D dialog(JoinCommandLine({"-fromspooler", "-pages", "1", document, "Memo"}));
    Control<QLineEdit>(&dialog, D::kFaxNumbers)->setText("0301");
    const SendOutcome outcome = dialog.OnSend();
    EXPECT_TRUE(outcome.settingsSaved);
    EXPECT_EQ(outcome.postScriptCoverPage, "");
    EXPECT_EQ(outcome.faxJobFolder, "");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
    EXPECT_NE(messages.shown[0].text.find("The cover page could not be made"), std::string::npos);
    EXPECT_NE(messages.shown[0].text.find("not handed to the fax service"), std::string::npos);
    EXPECT_EQ(FilesIn(base), std::vector<std::string>{fs::path(settingsFile()).filename().string()});
    // A failed Send must not mark the document as sent. It stays checked, so the same Send can be
    // repeated once the cause is gone, as the second half does without the cover page.
    EXPECT_EQ(Control<QListWidget>(&dialog, D::kDocuments)->item(0)->checkState(), Qt::Checked);

    // Excluded, the job needs no cover tool.
    messages.shown.clear();
    Control<QComboBox>(&dialog, D::kCoverPageChoice)->setCurrentIndex(1);
    const SendOutcome excluded = dialog.OnSend();
    EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
    ASSERT_NE(excluded.faxJobFolder, "");
    EXPECT_EQ(FilesIn(excluded.faxJobFolder), (std::vector<std::string>{"document-001.ps", "settings.ini"}));
}

// The arrows move the current row and stop at the ends without wrapping round. Each new document
// becomes the current row, so the test starts at row 2 of rows 0 to 2, and one more press
// downwards changes nothing.
TEST_F(NorvikUiTest, TheUpAndDownButtonsStopAtTheListsEnds) {
    D dialog("");
    dialog.show();
    auto* list = Control<QListWidget>(&dialog, D::kDocuments);
    auto* up = Control<QPushButton>(&dialog, D::kPreviousDocument);
    auto* down = Control<QPushButton>(&dialog, D::kNextDocument);
    for (const char* title : {"one", "two", "three"}) {
        // The same path is listed three times and still gives three rows, since each print job
        // counts on its own. The file need not exist, because listing a job does not read it.
        dialog.AcceptCommandLine(std::string("\"/prog\" -fromspooler -pages 1 \"/tmp/x.ps\" \"") + title +
                                 "\"");
    }
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentRow(), 2);
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(list->currentRow(), 2);
    QTest::mouseClick(up, Qt::LeftButton);
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(list->currentRow(), 0);
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(list->currentRow(), 0);
    // Row -1 means that nothing is selected. A press downwards from there goes to the first row.
    list->setCurrentRow(-1);
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(list->currentRow(), 0);
}

// close() takes the same route as the window's close box. On No the window has to refuse the event
// and keep its list and fields; on Yes it goes away without saving, although a number had been
// entered.
TEST_F(NorvikUiTest, TheCloseBoxAsksAndNoKeepsEverything) {
    D dialog("-fromspooler -pages 2 \"/tmp/a b.ps\" \"Memo\"");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    Control<QLineEdit>(&dialog, D::kFaxNumbers)->setText("613 555 0101");
    messages.answer = MessageAnswer::No;
    dialog.close();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, "");
    EXPECT_EQ(messages.shown[0].text, "Unsent faxes will be lost. Are you sure you want to exit?");
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Information);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Control<QListWidget>(&dialog, D::kDocuments)->count(), 1);
    EXPECT_EQ(Control<QLineEdit>(&dialog, D::kFaxNumbers)->text(), "613 555 0101");

    messages.answer = MessageAnswer::Yes;
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(fs::exists(settingsFile())) << "closing writes nothing";
}

// Each case opens a fresh window, puts the focus on one control and sends one key. Enter must not
// close the dialog or trigger a default button from a field or the list, while Escape closes it,
// with the question first if a job is unsent.
TEST_F(NorvikUiTest, KeysEndTheWindowOrActAsTheirButtons) {
    constexpr int kAnimatedClickWaitMs = 400;
    constexpr int kKeyOutcomePatienceMs = 10000;
    struct Case {
        const char* what;
        int focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Whether the window must still be visible afterwards. Together with saved it also decides
        // if the test waits for a change or just gives one the time to happen.
        bool open;
        // The dialog's result code; -1 means that the key did not end the dialog.
        int result;
        // Whether the settings file must exist afterwards. Configure and Send both write it, so it
        // serves as the trace that one of them was pressed.
        bool saved;
        bool document; // a print job is listed (not sent)
        bool asks;     // the close question is asked (and answered Yes)
    };
    const Case cases[] = {
        {"Enter in the numbers does nothing",
         D::kFaxNumbers,
         Qt::Key_Return,
         {},
         true,
         -1,
         false,
         true,
         false},
        {"Enter on a listed document does nothing",
         D::kDocuments,
         Qt::Key_Return,
         {},
         true,
         -1,
         false,
         true,
         false},
        {"Escape with nothing listed closes",
         D::kFaxNumbers,
         Qt::Key_Escape,
         {},
         false,
         QDialog::Rejected,
         false,
         false,
         false},
        {"Escape with an unsent job asks first",
         D::kFaxNumbers,
         Qt::Key_Escape,
         {},
         false,
         QDialog::Rejected,
         false,
         true,
         true},
        {"Enter in Remarks is a new line", D::kRemarks, Qt::Key_Return, {}, true, -1, false, false, false},
        {"Enter on Configure presses it", D::kConfigure, Qt::Key_Return, {}, true, -1, true, false, false},
        {"Alt+S sends", D::kFaxNumbers, Qt::Key_S, Qt::AltModifier, true, -1, true, true, false},
    };
    const std::string document = dir / "job 1.ps";
    WriteFileBytes(document, "%!PS\n");
    messages.answer = MessageAnswer::Yes;
    for (const auto& c : cases) {
        // The file's existence is the evidence that a button was pressed, so one left by an
        // earlier case has to go first. It also lets each window start from the defaults.
        fs::remove(settingsFile());
        messages.shown.clear();
        D dialog(c.document ? JoinCommandLine({"-fromspooler", "-pages", "1", document, "Job"}) : "");
        // QDialog uses 0 for Rejected and 1 for Accepted. Starting from -1 tells a dialog that was
        // never ended apart from one that was rejected.
        dialog.setResult(-1);
        dialog.show();
        // Key events and shortcuts such as Alt+S depend on the window being active, so being
        // visible is not enough here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog)) << c.what;
        // A number to send to, so that a send has nothing to complain about.
        Control<QLineEdit>(&dialog, D::kFaxNumbers)->setText("0301");
        QWidget* focus = FindControlWidget(&dialog, c.focus);
        focus->setFocus();
        // Through the window, as the platform delivers keys: shortcuts too.
        QTest::keyClick(dialog.windowHandle(), c.key, c.modifiers);
        // A mnemonic presses its button as an animated click, after a moment:
        // what should happen is waited for, however long a loaded machine
        // takes; where nothing should, the moment is given to go wrong.
        if (!c.open || c.saved) {
            // The result of the wait is dropped on purpose: the expectations below check the same
            // state and name the case and the value that is wrong.
            static_cast<void>(QTest::qWaitFor(
                [&] { return dialog.isVisible() == c.open && fs::exists(settingsFile()) == c.saved; },
                kKeyOutcomePatienceMs));
        } else {
            QTest::qWait(kAnimatedClickWaitMs);
        }
        EXPECT_EQ(dialog.isVisible(), c.open) << c.what;
        EXPECT_EQ(dialog.result(), c.result) << c.what;
        EXPECT_EQ(fs::exists(settingsFile()), c.saved) << c.what;
        ASSERT_EQ(messages.shown.size(), c.asks ? 1u : 0u) << c.what;
        if (c.asks) {
            EXPECT_EQ(messages.shown[0].text, D::kCloseQuestion) << c.what;
        }
    }
}

// The question is tied to unsent documents, not to the list being empty: after the Send the row is
// still listed, but Close no longer asks. Close ends the dialog with Accepted, where Escape gives
// Rejected.
TEST_F(NorvikUiTest, CloseAsksOnlyWhileAListedJobIsUnsent) {
    const std::string document = dir / "memo 100%.ps";
    WriteFileBytes(document, "%!PS\n");
    D dialog(JoinCommandLine({"-fromspooler", "-pages", "1", document, "Memo"}));
    dialog.setResult(-1);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* close = Control<QPushButton>(&dialog, D::kClose);

    messages.answer = MessageAnswer::No;
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, D::kCloseQuestion);
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNo);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Control<QListWidget>(&dialog, D::kDocuments)->count(), 1);

    // Once the job went to the fax service, Close just closes.
    Control<QLineEdit>(&dialog, D::kFaxNumbers)->setText("0301");
    // Fatal on failure, because with an unsent document Close would ask again and the checks that
    // follow would be about a different situation.
    ASSERT_NE(dialog.OnSend().faxJobFolder, "");
    messages.shown.clear();
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Damaged files must neither stop the window from opening nor prevent it from collecting its
// settings. The samples are binary bytes with a broken header, well-formed lines with impossible
// values, and a very long line without an end.
TEST_F(NorvikUiTest, SettingsFilesOfAnyContentLeaveAUsableWindow) {
    // The length is given because the text begins with a zero byte: the constructor that takes a
    // plain C string would stop there and give an empty string. The 24 bytes are the three leading
    // ones, "[Setting" and its newline, "CoverPage" and its newline, then "=" and the last
    // newline.
    const std::string contents[] = {
        std::string("\0\xff\xfe[Setting\nCoverPage\n=\n", 24),
        "[Setting]\nSendSingleFax=yes\nScheduleTrue=99999999999999\nMaxDial=abc\nSchSendPost=1\n"
        "SchPostPonDate=99/99/99\nSchPostPonTime=99:99\nKeepTryingHour=-1:-1\n",
        std::string(100000, '['),
    };
    for (const auto& content : contents) {
        WriteFileBytes(settingsFile(), content);
        D dialog("");
        dialog.show();
        EXPECT_EQ(Control<QComboBox>(&dialog, D::kCoverPageChoice)->currentIndex(), 0);
        EXPECT_TRUE(dialog.CollectJobSettings());
        D again("");
        EXPECT_EQ(again.Settings().coverPage, "Include");
        // Both windows have to interpret the same damaged value in the same way, so the fallback
        // does not depend on which window reads it.
        EXPECT_EQ(again.Settings().sendSingleFax, dialog.Settings().sendSingleFax);
    }
}

// A double click previews the selected document, whatever it is; the send
// window stays usable afterwards.
TEST_F(NorvikUiTest, ADoubleClickPreviewsTheSelectedDocument) {
    const std::string letter = dir / "letter \"1\" 100% \xC3\xA4.ps";
    fs::copy_file(std::string(orvane::test::kSourceDir) + "/demo/sample_letter.ps", letter);
    WriteFileBytes(dir / "garbage.ps", "this is no PostScript");
    fs::create_directories(dir / "folder.ps");
    struct Case {
        std::string path;
        std::string label;
    };
    const Case cases[] = {
        {letter, "Page 1 of 2"},
        {dir / "garbage.ps", "Page 1 of 0"},
        {dir / "missing.ps", "Page 1 of 0"},
        {dir / "folder.ps", "Page 1 of 0"},
        {dir / "no extension", "Page 1 of 0"},
    };
    D dialog("");
    // Sends the page images below the test's own folder, so the user's documents stay untouched
    // and the leftovers can be checked at the end.
    dialog.SetPreviewDocumentsFolder(dir / "documents");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* list = Control<QListWidget>(&dialog, D::kDocuments);
    for (const auto& c : cases) {
        dialog.AcceptCommandLine(JoinCommandLine({"/prog", "-fromspooler", "-pages", "2", c.path, "t"}));
    }
    ASSERT_EQ(list->count(), 5);
    for (int row = 0; row < 5; ++row) {
        std::string label;
        std::string document;
        bool finished = false;
        // The signal has to come before the preview starts its modal run. This is the only chance
        // to attach the handlers that read the page label and close the preview, because the
        // double click below does not return until the preview has ended.
        auto watch = QObject::connect(&dialog, &D::previewOpening, [&](QDialog* opened) {
            auto* preview = static_cast<NorvikPreviewDlg*>(opened);
            document = preview->DocumentPath();
            // The preview serves as the context object, so the connection ends with it. Rejecting
            // it from this handler is what lets the blocked double click return.
            QObject::connect(preview, &NorvikPreviewDlg::renderingFinished, preview, [&, preview] {
                label = FindControl<QLabel>(preview, NorvikPreviewDlg::kPageLabel)->text().toStdString();
                finished = true;
                preview->reject();
            });
            // A rendering that never ends fails the test instead of hanging it.
            QTimer::singleShot(60000, preview, [preview] { preview->reject(); });
        });
        list->setCurrentRow(row);
        QListWidgetItem* item = list->item(row);
        // The centre of the row lies on the title, away from the check box at its left, so the
        // clicks select and open the document without changing its check mark.
        const QPoint onTheTitle = list->visualItemRect(item).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onTheTitle);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, onTheTitle);
        // The handler refers to variables that live for one pass of the loop. It has to be
        // disconnected before they go out of scope, or the next preview would write through dead
        // references and run two handlers.
        QObject::disconnect(watch);
        EXPECT_TRUE(finished) << cases[row].path << ": the preview did not finish rendering within 60 s";
        EXPECT_EQ(document, cases[row].path);
        EXPECT_EQ(label, cases[row].label) << cases[row].path;
    }
    EXPECT_TRUE(dialog.isVisible());
    const std::string previews = dir / "documents/NorvikPreview";
    // FilesIn() throws for a missing folder, so the folder itself has to remain and only the
    // images in it are gone.
    EXPECT_TRUE(FilesIn(previews).empty()) << "the page images go with the preview";
    // With no selection a double click opens nothing.
    bool opened = false;
    QObject::connect(&dialog, &D::previewOpening, [&] { opened = true; });
    list->setCurrentRow(-1);
    dialog.PreviewSelectedDocument();
    EXPECT_FALSE(opened);
}

// The first instance as the program runs it, in this process; the later
// starts are the real program.
TEST_F(NorvikUiTest, PrintJobsFromLaterStartsBecomeLinesInPrintOrder) {
    D dialog("");
    HandOffToWindow instance(&dialog, [&](const std::string& line) {
        dialog.AcceptCommandLine(line);
        return true;
    });
    ASSERT_TRUE(instance.ClaimInstance(CNorvikUIApp::kInstanceName, ""));
    const std::string firstJob = dir / "first \"job\" 100%.ps";
    // The second job has an empty title, which must survive as an argument of its own: the line
    // reads "12p  | " with nothing after the separator.
    const std::vector<std::vector<std::string>> starts = {
        {kProgram, "-fromspooler", "-pages", "3", firstJob, "Memo \xC3\xA4"},
        {kProgram, "-fromspooler", "-pages", "12", dir / "second.ps", ""},
    };
    for (const auto& start : starts) {
        // A later start needs no display at all. It ends once the window
        // holds its job, so the window thread runs its events meanwhile.
        ScopedEnv noDisplay("QT_QPA_PLATFORM", "no-such-platform");
        const pid_t later = test::SpawnChild(start);
        std::optional<int> status;
        QElapsedTimer waited;
        waited.start();
        // Checks on the child without blocking and runs a slice of events in turn. Simply waiting
        // for the child would deadlock, because the child waits for an acknowledgement that this
        // thread can give only while it processes events.
        while (!(status = test::WaitForChild(later, std::chrono::milliseconds(0))) &&
               waited.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        if (!status) {
            test::FinishChild(later, std::chrono::milliseconds(0));
        }
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << start[4] << ": the later start did not end with 0 within 30 s";
    }
    auto* list = Control<QListWidget>(&dialog, D::kDocuments);
    QElapsedTimer clock;
    clock.start();
    while (list->count() < 2 && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_EQ(list->count(), 2) << "the handed-over jobs did not reach the window within 10 s";
    EXPECT_EQ(list->item(0)->text(), "3p  | Memo \xC3\xA4");
    EXPECT_EQ(list->item(1)->text(), "12p  | ");
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    // The job that arrived last becomes the current row.
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(dialog.Documents().paths, (std::vector<std::string>{firstJob, dir / "second.ps"}));
}

// A later start of the program handing over `job` (it needs no display),
// while the window thread runs its events as a modal message box would; its
// exit code, or nullopt when it did not end within 30 s.
std::optional<int> RunLaterStart(const std::string& job, const std::string& title) {
    constexpr int kLaterStartPatienceMs = 30000;
    constexpr int kEventSliceMs = 20;
    ScopedEnv noDisplay("QT_QPA_PLATFORM", "no-such-platform");
    const pid_t later = test::SpawnChild({kProgram, "-fromspooler", "-pages", "1", job, title});
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kLaterStartPatienceMs) {
        if (const auto status = test::WaitForChild(later, std::chrono::milliseconds(0))) {
            // A child ended by a signal has no exit code and is reported as -1, which keeps it
            // apart from nullopt for one that did not end in time.
            return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, kEventSliceMs);
    }
    test::FinishChild(later, std::chrono::milliseconds(0));
    return std::nullopt;
}

// Answers the questions in turn (No once they run out); while the first is
// open, a later start hands over a print job.
class AnswersWithAJobArriving : public MessageRecorder {
public:
    explicit AnswersWithAJobArriving(std::vector<MessageAnswer> answers) : answers_(std::move(answers)) {}
    MessageAnswer Show(const MessageRequest& request) override {
        // An empty record means that this is the first question, so the later start runs once
        // however many questions follow.
        if (shown.empty()) {
            laterStart = RunLaterStart(job, "Late");
        }
        // The number of questions recorded so far is the index of the answer: the first finds 0
        // and takes the first answer, the second finds 1. It has to be picked before the base
        // class records this request, or each answer would move one place.
        answer = shown.size() < answers_.size() ? answers_[shown.size()] : MessageAnswer::No;
        return MessageRecorder::Show(request);
    }
    std::string job;
    // Stays empty if no question was asked or if the later start timed out; 0 means that its job
    // was acknowledged.
    std::optional<int> laterStart;

private:
    std::vector<MessageAnswer> answers_;
};

// A Yes covers just the jobs that were known when the question appeared. If another arrives
// meanwhile, the dialog has to ask again and name it, and the second answer decides. Both ways of
// closing the window are covered, since each must lead to the same repeated question.
TEST_F(NorvikUiTest, APrintJobArrivingWhileTheCloseQuestionIsOpenIsAskedAboutAgain) {
    const std::string first = dir / "first.ps";
    WriteFileBytes(first, "%!PS\n");
    struct Case {
        const char* how;
        std::vector<MessageAnswer> answers;
        bool open;
    };
    const Case cases[] = {
        {"Close button, Yes then No", {MessageAnswer::Yes, MessageAnswer::No}, true},
        {"close box, Yes then No", {MessageAnswer::Yes, MessageAnswer::No}, true},
        {"Close button, Yes twice", {MessageAnswer::Yes, MessageAnswer::Yes}, false},
    };
    for (const auto& c : cases) {
        D dialog(JoinCommandLine({"-fromspooler", "-pages", "1", first, "First"}));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog)) << c.how;
        // Declared after the dialog and so destroyed before it, which keeps the callback from
        // using a dead window. Its end with each pass also frees the instance name for the next
        // case.
        HandOffToWindow instance(&dialog, [&](const std::string& line) {
            // A closed window must refuse the job: acknowledging it would let the later start end
            // with success although nobody will send its document.
            if (!dialog.isVisible()) {
                return false;
            }
            dialog.AcceptCommandLine(line);
            return true;
        });
        ASSERT_TRUE(instance.ClaimInstance(CNorvikUIApp::kInstanceName, "")) << c.how;
        AnswersWithAJobArriving answers(c.answers);
        answers.job = dir / "late.ps";
        InstallMessageService(&answers);
        // The description also selects the route: one beginning with "close box" uses close(),
        // anything else clicks the button. Rewording a case can therefore change what it tests.
        if (std::string(c.how).starts_with("close box")) {
            dialog.close();
        } else {
            QTest::mouseClick(Control<QPushButton>(&dialog, D::kClose), Qt::LeftButton);
        }
        // The fixture's recorder goes back in before the first fatal check. That check may leave
        // the test at once, and the local recorder would then be destroyed while still installed.
        InstallMessageService(&messages);
        ASSERT_EQ(answers.laterStart, std::optional<int>(0))
            << c.how << ": the later start was not acknowledged";
        ASSERT_EQ(answers.shown.size(), 2u) << c.how;
        EXPECT_EQ(answers.shown[0].text, D::kCloseQuestion) << c.how;
        EXPECT_EQ(
            answers.shown[1].text,
            "New print jobs arrived meanwhile: \"1p  | Late\". Unsent faxes will be lost. Are you sure you "
            "want to exit?")
            << c.how;
        EXPECT_EQ(answers.shown[1].buttons, MessageButtons::YesNo) << c.how;
        EXPECT_EQ(dialog.isVisible(), c.open) << c.how;
        // Holds for both outcomes: the late job was added after the first one, whether or not the
        // window stayed open.
        EXPECT_EQ(dialog.Documents().paths, (std::vector<std::string>{first, dir / "late.ps"})) << c.how;
    }
}

// The whole program: the first start shows the window and takes a later
// start's job; it ends cleanly on SIGTERM.
TEST_F(NorvikUiTest, TheProgramGathersALaterStartsJob) {
    const std::string trace = dir / "first.log";
    const std::string job = dir / "report \"q4\".ps";
    // The program and the log path are passed as the shell's $0 and $1, so their quotes and spaces
    // need no escaping in the script. The exec makes the program take over the shell's process id;
    // otherwise the SIGTERM sent later would reach the shell and not the program.
    const pid_t first = test::SpawnChild({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", kProgram, trace});
    ASSERT_GT(first, 0);
    // The first start is ready once its socket exists.
    QElapsedTimer clock;
    clock.start();
    const std::string socketFolder = dir.path();
    bool listening = false;
    while (!listening && clock.elapsed() < 20000) {
        // The fixture points the runtime folder here, so the socket appears somewhere below it. It
        // is recognised by the ending "-Event" alone, which leaves the rest of its name open.
        for (const auto& entry : fs::recursive_directory_iterator(socketFolder)) {
            listening = listening || entry.path().filename().string().ends_with("-Event");
        }
        QTest::qWait(50);
    }
    ASSERT_TRUE(listening) << "the first start did not listen within 20 s";
    // A blocking wait is fine here, unlike in the tests above, because the window that has to
    // acknowledge the job runs in another process with its own event loop.
    EXPECT_EQ(test::FinishChild(test::SpawnChild({kProgram, "-fromspooler", "-pages", "2", job, "Q4"}),
                                std::chrono::seconds(30)),
              0);
    clock.restart();
    // The later start may end a little before the first one's output reaches the log, so the file
    // is read again until the job's path shows up or 10 s have passed.
    while (ReadFileBytes(trace).find(job) == std::string::npos && clock.elapsed() < 10000) {
        QTest::qWait(50);
    }
    EXPECT_NE(ReadFileBytes(trace).find(job), std::string::npos) << ReadFileBytes(trace);
    kill(first, SIGTERM);
    // A status of 0 means a normal exit with code 0. A program that merely died from the SIGTERM
    // would report the signal instead, so this shows that it handled the signal and shut down by
    // itself.
    EXPECT_EQ(test::FinishChild(first, std::chrono::seconds(30)), 0);
}

} // namespace
} // namespace orvane
