// Resource IDs of the updater, shared by the resource script and the code.
#pragma once

#define IDS_DEFAULT_SUBFOLDER 1
#define IDS_PRODUCT_KEY 3

#define IDD_UPDATE_DIALOG 102
#define IDR_MAINFRAME 141

#define IDC_FOLDER_EDIT 1000
#define IDC_BROWSE 1001
#define IDC_RUN 1002
#define IDC_PROGRESS 1003
