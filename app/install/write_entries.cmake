# Run at install time (see CMakeLists.txt here): writes the launcher entry and the D-Bus
# service for the prefix being installed into, naming the installed program.
#   in:  prefix, bindir, datadir, templates, stage
set(program "${prefix}/${bindir}/nimbral")

# Both files read Exec as a command line. A plain path stands as it is; anything else is
# double-quoted with ", `, $ and \ escaped, and the launcher entry, whose values are
# strings with escapes of their own, doubles each backslash again.
if(program MATCHES "^[A-Za-z0-9/._+-]+$")
    set(service_exec "${program}")
    set(desktop_exec "${program}")
else()
    string(REPLACE "\\" "\\\\" quoted "${program}")
    string(REPLACE "\"" "\\\"" quoted "${quoted}")
    string(REPLACE "`" "\\`" quoted "${quoted}")
    string(REPLACE "$" "\\$" quoted "${quoted}")
    set(service_exec "\"${quoted}\"")
    string(REPLACE "\\" "\\\\" desktop_exec "${service_exec}")
endif()

set(NIMBRAL_EXEC "${desktop_exec}")
configure_file("${templates}/fr.tessory.nimbral.desktop.in"
    "${stage}/fr.tessory.nimbral.desktop" @ONLY)
set(NIMBRAL_EXEC "${service_exec}")
configure_file("${templates}/fr.tessory.nimbral.service.in"
    "${stage}/fr.tessory.nimbral.service" @ONLY)
file(INSTALL "${stage}/fr.tessory.nimbral.desktop" DESTINATION "${prefix}/${datadir}/applications")
file(INSTALL "${stage}/fr.tessory.nimbral.service" DESTINATION "${prefix}/${datadir}/dbus-1/services")
