#pragma once

#include "cloudclient/contacts.h"
#include "cloudclient/dialogs/bitmap_dialog.h"
#include "cloudclient/recipients.h"

#include <QTimer>
#include <string>
#include <vector>

class QLineEdit;

namespace orvane {

class CConContainer;
class CDlgConContList;

// The contacts window: searches the user's contacts at the service, shows
// them a page at a time, lets the user mark rows and hands the marked
// contacts back in its four lists (m_numbers, m_uuids, m_names,
// m_memberCounts), after the entries it was opened with.
class CDlgContacts : public CBitmapDialog, public ContactSelection {
    Q_OBJECT

public:
    enum ControlId {
        kTitle = 1047,
        kClose = 1008,
        kSearchField = 1053,
        kNameTitle = 1048,
        kSortDescending = 1010,
        kSortAscending = 1009,
        kFaxTitle = 1049,
        kPageSize = 1050,
        kPageSizeUp = 1011,
        kPageSizeDown = 1012,
        kPageText = 1051,
        kPreviousPage = 1013,
        kNextPage = 1014,
        kSelect = 1006,
    };
    static constexpr int kWidth = 720;
    static constexpr int kHeight = 620;
    static constexpr int kBackgroundBitmap = 411;
    static constexpr int kSearchDelayMs = 1000;

    // Starts from the contacts chosen so far and runs the first search.
    explicit CDlgContacts(const ContactSelection& chosen, QWidget* parent = nullptr);
    ~CDlgContacts() override;

    void Search();
    // An organisation row's members follow its visible flag.
    void ToggleMembers(int recordIndex);

    const ContactSelection& Selection() const { return *this; }
    const std::string& order() const { return m_order; }
    const std::string& reply() const { return m_reply; }
    const std::vector<std::string>& records() const { return m_records; }
    const ContactPaging& paging() const { return m_paging; }
    int expandedRecord() const { return m_expandedRecord; }
    CConContainer* contactList() const { return m_container; }
    // The row at a position of the current page; nullptr past its end.
    CDlgConContList* RowAt(int position) const;
    const QTimer& searchTimer() const { return m_searchTimer; }
    // A control of the window itself by its id; the rows of the list use
    // some of the same ids for controls of their own.
    QWidget* Control(int id) const;
    template <typename T> T* Control(int id) const { return qobject_cast<T*>(Control(id)); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LayOut();
    void Connect();
    void ApplyPageSize();
    void ShowPage();
    void BuildPage();
    void UpdatePaging();
    void SetOrder(const char* order);
    void OnSearchTimer();
    void OnSelect();
    int RecordCount() const { return static_cast<int>(m_records.size()); }
    QLineEdit* SearchField() const;

    std::string m_order = kContactsOrderAscending;
    std::string m_reply;
    std::vector<std::string> m_records;
    CConContainer* m_container = nullptr;
    ContactPaging m_paging;
    int m_expandedRecord = -1;
    QTimer m_searchTimer;
    bool m_searching = false;
    bool m_searchTimerFiredMeanwhile = false;
};

} // namespace orvane
