#pragma once

#include "legacy/ini.h"
#include "legacy/job_settings.h"
#include "legacy/spooled_document.h"

#include <QDialog>
#include <QRect>
#include <QTimer>

#include <string>
#include <vector>

namespace orvane {

// What one Send left for the fax service, and what it could not make.
struct SendOutcome {
    bool settingsSaved = false;
    // The cover page made for the job ("" when it was excluded or could not
    // be made); removed once the job folder holds its copy.
    std::string postScriptCoverPage;
    std::string faxJobFolder; // the job handed to the fax service; "" when none
};

// NorvikUI's one window: the documents handed over by the print driver, the
// fax numbers, the cover-page texts, the send mode and the schedule. Send
// saves the job settings file, leaves a PostScript cover page in the
// temporary folder and hands the fax service a job folder with the settings,
// the included cover page and the checked documents; the window stays open
// for more documents until the user closes it.
class CNorvikUIDlg final : public QDialog {
    Q_OBJECT

public:
    // Control ids of template 102.
    static constexpr int kSend = 1001;
    static constexpr int kClose = 1002;
    static constexpr int kConfigure = 1003;
    static constexpr int kDocuments = 1006;
    static constexpr int kSendSingleFax = 1012;
    static constexpr int kSendIndividually = 1013;
    static constexpr int kCoverPageChoice = 1014;
    static constexpr int kFaxNumbers = 1015;
    static constexpr int kPostponedDate = 1017;
    static constexpr int kRecipientLabel = 1018;
    static constexpr int kRecipient = 1019;
    static constexpr int kSubjectLabel = 1020;
    static constexpr int kSubject = 1021;
    static constexpr int kRemarksLabel = 1022;
    static constexpr int kRemarks = 1023;
    static constexpr int kSelect = 1024;
    static constexpr int kAddressBook = 1025;
    static constexpr int kSaveNumber = 1026;
    static constexpr int kPostpone = 1027;
    static constexpr int kPostponedTime = 1028;
    static constexpr int kRetryDays = 1029;
    static constexpr int kRetryDaysSpin = 1030;
    static constexpr int kRetryTime = 1031;
    static constexpr int kMaxDials = 1032;
    static constexpr int kMaxDialsSpin = 1033;
    static constexpr int kSchedule = 1034;
    static constexpr int kSendImmediate = 1035;
    static constexpr int kPreviousDocument = 1036;
    static constexpr int kNextDocument = 1037;
    static constexpr int kMakerLink = 1043;
    // The notice line below the documents: what became of the last Send.
    static constexpr int kNotice = 1044;
    static constexpr int kLogo = 134;

    // How much shorter the window is without the cover-page fields.
    static constexpr int kCoverFieldsHeight = 50;

    static constexpr const char* kInclude = "Include";
    static constexpr const char* kExclude = "Exclude";
    static constexpr const char* kCloseQuestion = "Unsent faxes will be lost. Are you sure you want to exit?";
    // Before the close question again, and the lines of the print jobs that
    // arrived while it was open.
    static constexpr const char* kArrivedWhileAskingQuestion = "New print jobs arrived meanwhile: ";

    // `commandLine`: this start's own, without the program; a print job in
    // it becomes the first document.
    explicit CNorvikUIDlg(const std::string& commandLine, QWidget* parent = nullptr);
    ~CNorvikUIDlg() override;

    // A hand-off from a later start: the document it names joins the list
    // and the window comes to the front.
    void AcceptCommandLine(const std::string& commandLine);
    // Adds the document of the stored command line; 1 when one was added.
    int AddSpooledDocument();

    void UpdateCoverPageLayout();
    void UpdateScheduleControls();
    // The controls into the settings record, then the settings file.
    bool CollectJobSettings();
    void ApplyJobSettings();
    // One job at most per call; a call while a Send runs does nothing.
    SendOutcome OnSend();
    // Whether a listed document was never part of a job.
    bool HasUnsentDocuments() const;
    // The paths of the checked documents, in list order.
    std::vector<std::string> CheckedDocuments() const;
    void SelectPreviousDocument();
    void SelectNextDocument();
    // Opens the preview of the selected document, if any.
    void PreviewSelectedDocument();
    void ShowAboutBox();

    const DocumentsLists& Documents() const { return m_documents; }
    const JobSettings& Settings() const { return m_jobSettings; }
    QRect InitialRect() const { return m_initialRect; }

    // The documents folder the preview renders below; the user's own when
    // empty.
    void SetPreviewDocumentsFolder(const std::string& folder) { m_previewDocumentsFolder = folder; }

signals:
    // After the preview window has been created and set up, before it runs;
    // lets a caller see or drive it.
    void previewOpening(QDialog* preview);

public slots:
    // Escape and the Close button: asks first while documents are unsent.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Writes the job folder for the fax service; its path, or "" after telling
    // the user why there is none.
    std::string HandFaxJobToService(const std::string& postScriptCoverPage,
                                    const std::vector<std::string>& documents);
    bool CheckSendable(const std::vector<std::string>& documents);
    std::string MakePostScriptCoverPage();
    void MarkSent(const std::vector<int>& rows, const std::string& jobFolder);
    void ShowJobProgress();
    void ShowSendNotice();
    std::vector<int> CheckedRows() const;
    bool MayCloseWithUnsentDocuments();
    bool AskToClose();
    void OnClose();
    void KeepSingleLineFieldsOnOneLine();
    void SelectCarriedOverNumbersOnFocus();
    void NameControlsForScreenReaders();
    void LayOut();
    void Connect();
    void SelectLoadedCoverPage();
    void RecordInitialGeometry();
    void ApplyDate(const std::string& text);
    void ApplyTime(int pickerId, const std::string& text);
    void BringToFront();

    std::string m_commandLine;
    DocumentsLists m_documents;
    QRect m_initialRect;
    QRect m_initialSendRect;
    QRect m_initialCloseRect;
    QRect m_initialConfigureRect;
    CIni m_ini;
    JobSettings m_jobSettings;
    std::string m_previewDocumentsFolder;
    // A job handed to the fax service, followed in its documents' lines
    // until the service has finished with it.
    struct SentJob {
        std::string name; // its folder's
        std::size_t destinations = 0;
        std::vector<int> rows;
        QString time;
        bool finished = false;
    };
    std::vector<SentJob> m_sentJobs;
    QTimer m_progressTimer;
    bool m_sending = false;
    bool m_closeConfirmed = false;
    // The number field still shows the numbers of the last job (loaded or
    // just sent): taking the focus selects them.
    bool m_numbersCarriedOver = false;
    // When the last Send was made ("HH:mm"); empty before the first.
    QString m_lastSendTime;
};

} // namespace orvane
