// SPDX-License-Identifier: BSD-3-Clause
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Credvault

ApplicationWindow {
    id: window
    width: 420
    height: 460
    visible: true
    title: qsTr("Credvault example")

    property alias status: statusLabel.text

    function refreshKeys() {
        SecretStore.keys(serviceField.text).then(function(keys) {
            keyList.model = keys;
        }, function(error) {
            keyList.model = [];
            window.status = error.code + ": " + error.message;
        });
    }

    function report(what) {
        return function(error) {
            window.status = what + " failed: " + error.code + ": " + error.message;
        };
    }

    Component.onCompleted: refreshKeys()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        GridLayout {
            columns: 2
            Layout.fillWidth: true

            Label { text: qsTr("Service") }
            TextField {
                id: serviceField
                objectName: "serviceField"
                Layout.fillWidth: true
                text: "credvault-qml-example"
                onEditingFinished: window.refreshKeys()
            }
            Label { text: qsTr("Key") }
            TextField {
                id: keyField
                objectName: "keyField"
                Layout.fillWidth: true
                placeholderText: qsTr("e.g. accounts/alice")
            }
            Label { text: qsTr("Secret") }
            TextField {
                id: secretField
                objectName: "secretField"
                Layout.fillWidth: true
                echoMode: showSecret.checked ? TextInput.Normal : TextInput.Password
            }
        }

        RowLayout {
            Button {
                objectName: "saveButton"
                text: qsTr("Save")
                onClicked: SecretStore.writeText(serviceField.text, keyField.text, secretField.text).then(function() {
                    window.status = qsTr("Saved \"%1\"").arg(keyField.text);
                    window.refreshKeys();
                }, window.report(qsTr("Save")))
            }
            Button {
                objectName: "loadButton"
                text: qsTr("Load")
                onClicked: SecretStore.readText(serviceField.text, keyField.text).then(function(secret) {
                    secretField.text = secret;
                    window.status = qsTr("Loaded \"%1\"").arg(keyField.text);
                }, window.report(qsTr("Load")))
            }
            Button {
                objectName: "deleteButton"
                text: qsTr("Delete")
                onClicked: SecretStore.remove(serviceField.text, keyField.text).then(function() {
                    secretField.text = "";
                    window.status = qsTr("Deleted \"%1\"").arg(keyField.text);
                    window.refreshKeys();
                }, window.report(qsTr("Delete")))
            }
            Item { Layout.fillWidth: true }
            Button {
                id: showSecret
                checkable: true
                text: checked ? qsTr("Hide secret") : qsTr("Show secret")
            }
        }

        Label {
            id: statusLabel
            objectName: "statusLabel"
            Layout.fillWidth: true
            elide: Text.ElideRight
        }

        Label { text: qsTr("Keys of the service") }
        Frame {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ListView {
                id: keyList
                objectName: "keyList"
                anchors.fill: parent
                clip: true
                delegate: ItemDelegate {
                    required property string modelData
                    width: ListView.view.width
                    text: modelData
                    onClicked: keyField.text = modelData
                }
            }
        }
    }
}
