// The baseline of the start-up benchmark: the least a Qt Widgets program
// does to show a dialog (an application, a dialog with a label and a button).
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel("A minimal dialog"));
    layout->addWidget(new QPushButton("OK"));
    dialog.show();
    return dialog.exec();
}
