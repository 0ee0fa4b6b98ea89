#pragma once

#include "cloudclient/countries.h"
#include "cloudclient/cover_pages.h"
#include "cloudclient/dialogs/bitmap_dialog.h"
#include "cloudclient/print_job.h"
#include "cloudclient/recipients.h"

#include <QTimer>
#include <atomic>
#include <string>
#include <thread>

class QMenu;
class QProgressBar;

namespace orvane {

// The country tables built into LumioUI, which the send window and
// `lumioui --send` check numbers against.
CountryResources BuiltInCountryResources();

class CFaxContainer;
class CMaskedNumberEdit;

// The window of one print job: it prepares the document, lets the user
// collect recipients and a cover page, and sends the fax.
class CLumioUIDlg : public CBitmapDialog {
    Q_OBJECT

public:
    enum ControlId {
        kTitle = 1047,
        kMinimise = 1006,
        kClose = 1008,
        kChangeKey = 1057,
        kLoadingText = 1048,
        kLoadingPicture = 1051,
        kFaxNumbersTitle = 1049,
        kFaxNumberLabel = 1050,
        kFlag = 1012,
        kCountryArrow = 1013,
        kNumberField = 1053,
        kContacts = 1014,
        kAddNumber = 1007,
        kCoverPageTitle = 1052,
        kAddCoverPage = 1011,
        kRemoveCoverPage = 1009,
        kDeliverToLabel = 1054,
        kSubjectLabel = 1055,
        kDeliverTo = 1059,
        kSubject = 1060,
        kNotesLabel = 1056,
        kNotes = 1061,
        kCoverPageLabel = 1063,
        kCoverPageList = 1062,
        kSend = 1010,
        // Ours: how much of a fax has gone out while Send uploads it.
        kUploadProgress = 1064,
    };
    enum class View { Loading, Send, CoverPage };
    static constexpr int kWidth = 565;
    static constexpr int kHeight = 620;

    // `commandLine` as the print driver wrote it, `key` the stored key.
    CLumioUIDlg(const std::string& commandLine, const std::string& key, QWidget* parent = nullptr);
    ~CLumioUIDlg() override;

    View view() const { return view_; }
    const std::string& documentPath() const { return m_documentPath; }
    const std::string& applicationKey() const { return m_key; }
    const CountrySelection& country() const { return m_country; }
    const RecipientLists& recipients() const { return m_recipients; }
    const CoverPageList& coverPages() const { return m_coverPages; }
    CFaxContainer* recipientList() const { return m_container; }
    QMenu* countryMenu() const { return m_countryMenu; }

    void SelectCountry(int flagNumber);
    void RemoveRecipient(int index);
    void BuildRecipientRows();

signals:
    // The Loading view has been left (the window is ready for input).
    void ready();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void LayOut();
    void Connect();
    void ShowView(View view);
    void ScheduleInitialisation();
    void FinishInitialisation();
    void StartIntake();
    void OnIntakeDone();
    void ShowSendViewWhenReady();
    void FillCoverPageCombo();
    void ShowCountryMenu();
    void OnAddNumber();
    void OnChooseContacts();
    void OnAddCoverPage();
    void OnChangeKey();
    void OnSend();
    void FocusNumberField();
    void ShowUploadProgress(qint64 sent, qint64 total);
    CMaskedNumberEdit* NumberField() const;

    std::string m_commandLine;
    std::string m_documentPath;
    IntakeResult m_intake = IntakeResult::NoJob;
    // The job is converted on a thread of its own while the Loading view
    // plays; the thread's outcome is taken over on the window's thread.
    std::thread m_intakeThread;
    std::atomic<bool> m_stopIntake{false};
    std::string m_intakePath;
    IntakeResult m_intakeResult = IntakeResult::NoJob;
    bool m_intakeDone = false;
    bool m_servicesLoaded = false;
    std::string m_key;
    CountryCatalogue m_countries;
    CountrySelection m_country;
    RecipientLists m_recipients;
    CoverPageList m_coverPages;
    int m_coverPageFlag = 0;
    View view_ = View::Loading;
    bool shown_ = false;
    bool initialisationScheduled_ = false;
    CFaxContainer* m_container = nullptr;
    QMenu* m_countryMenu = nullptr;
    QProgressBar* m_uploadProgress = nullptr;
    QTimer m_emptyDocumentTimer;
};

} // namespace orvane
