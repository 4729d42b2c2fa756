// Program entry of the Vemra configuration tool.
#include "framework/Application.h"
#include "framework/Dialogs.h"
#include "ui/Startup.h"

int main(int argc, char** argv) {
    Application::Initialize(argc, argv);
    try {
        StartUpSetup();
        CreateForms();
        Application::Run();
    } catch (...) {
        ShowCurrentException();
        StopProgram();
        return 1;
    }
    StopProgram();
    return 0;
}
