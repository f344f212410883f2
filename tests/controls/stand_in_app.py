'''A stand-in for the running Nimbral app on a test's session bus: it owns the app's bus
name and answers the freedesktop application interface. Each call is written to the mock's
log. With the parameter "fail", Activate answers with that error message instead.'''

BUS_NAME = 'fr.tessory.nimbral'
MAIN_OBJ = '/fr/tessory/nimbral'
MAIN_IFACE = 'org.freedesktop.Application'
SYSTEM_BUS = False


def load(mock, parameters):
    activate = ''
    if 'fail' in parameters:
        activate = ('raise dbus.exceptions.DBusException(%r, '
                    'name="org.freedesktop.DBus.Error.Failed")' % parameters['fail'])
    mock.AddMethods(MAIN_IFACE, [
        ('Activate', 'a{sv}', '', activate),
        ('Open', 'asa{sv}', '', ''),
        ('ActivateAction', 'sava{sv}', '', ''),
    ])
