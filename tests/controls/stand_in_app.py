'''A stand-in for the running Nimbral app on a test's session bus: it owns the app's bus
name and answers the freedesktop application interface, recording each call so that the
test can read it back through the mock interface.'''

BUS_NAME = 'fr.tessory.nimbral'
MAIN_OBJ = '/fr/tessory/nimbral'
MAIN_IFACE = 'org.freedesktop.Application'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [
        ('Activate', 'a{sv}', '', ''),
        ('Open', 'asa{sv}', '', ''),
        ('ActivateAction', 'sava{sv}', '', ''),
    ])
