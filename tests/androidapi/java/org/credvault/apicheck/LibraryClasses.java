// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.apicheck;

import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;
import java.util.jar.JarFile;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The Java classes that the library ships for apps to build into their package (the
 * repository's android/src): each must extend and implement Android's classes of the
 * reference, and each of its methods that is not native must override one of theirs with
 * the same descriptor, existing at the library's minimum level. Its native methods must be
 * the ones that the C++ sources register (JNINativeMethod arrays), no more and no fewer.
 * The classes join the reference (origin "library"), so that the C++ calls into them are
 * checked like any other.
 */
final class LibraryClasses {
    // {const_cast<char *>("name"), const_cast<char *>("descriptor"), ...} in a JNINativeMethod array.
    private static final Pattern NATIVE_ENTRY = Pattern.compile(
            "\\{\\s*(?:const_cast<char\\s*\\*>\\()?\\s*\"(\\w+)\"\\s*\\)?\\s*,\\s*(?:const_cast<char\\s*\\*>\\()?\\s*"
                    + "\"([^\"]+)\"");
    private static final Pattern NATIVE_ARRAY = Pattern.compile("JNINativeMethod\\s+\\w+\\s*\\[\\s*\\]\\s*=\\s*\\{");

    final List<Fault> faults = new ArrayList<>();
    int overrideCount;
    private final Set<String> natives = new TreeSet<>();
    private final String jar;

    LibraryClasses(Path jar) {
        this.jar = jar.toString();
    }

    /** Reads the jar's classes, adds them to reference and checks them against it. */
    void load(Reference reference, int minimumLevel) throws IOException {
        List<String> names = new ArrayList<>();
        try (JarFile file = new JarFile(jar)) {
            file.stream().map(entry -> entry.getName()).filter(name -> name.endsWith(".class"))
                    .forEach(name -> names.add(name.substring(0, name.length() - ".class".length()).replace('/', '.')));
        }
        names.sort(null);
        List<Javap.ClassFile> classes = Javap.read(jar, names, Javap.Access.PRIVATE);
        for (Javap.ClassFile library : classes) {
            Set<String> modifiers = Javap.modifiers(library.flags());
            String superName = "java/lang/Object".equals(library.superName()) ? null : library.superName();
            reference.add(new Reference.ApiClass(library.name(), modifiers, superName, library.interfaces(),
                    minimumLevel, Reference.UNBOUNDED, "library", library.declaration()));
            for (Javap.MemberFile member : library.members()) {
                if (member.has("ACC_PUBLIC") || member.has("ACC_PROTECTED")) {
                    reference.add(new Reference.ApiMember(library.name(), member.kind(), member.name(),
                            member.descriptor(), Javap.modifiers(member.flags()), minimumLevel, Reference.UNBOUNDED,
                            0, null, "library", member.declaration()));
                }
            }
        }
        for (Javap.ClassFile library : classes) {
            check(library, reference, minimumLevel);
        }
    }

    private void check(Javap.ClassFile library, Reference reference, int minimumLevel) {
        String where = jar + " (" + library.name().replace('/', '.') + ")";
        List<String> supertypes = new ArrayList<>(library.interfaces());
        if (library.superName() != null && !"java/lang/Object".equals(library.superName())) {
            supertypes.add(0, library.superName());
        }
        for (String supertype : supertypes) {
            Reference.ApiClass android = reference.apiClass(supertype);
            if (android == null) {
                faults.add(new Fault(where, "extends or implements " + supertype, "no class " + supertype
                        + " in the reference"));
            } else if (android.since() > minimumLevel) {
                faults.add(new Fault(where, "extends or implements " + supertype + " at API " + minimumLevel
                        + " and later", supertype + ": " + Levels.describeRange(android.since(), android.until(),
                                android.origin())));
            }
        }
        for (Javap.MemberFile member : library.members()) {
            if (member.has("ACC_NATIVE")) {
                natives.add(library.name() + " " + member.name() + " " + member.descriptor());
                continue;
            }
            if (member.kind() != Reference.Kind.METHOD || member.has("ACC_STATIC") || member.has("ACC_PRIVATE")
                    || member.has("ACC_SYNTHETIC") || member.has("ACC_BRIDGE")) {
                continue;
            }
            String says = member.declaration() + "  " + member.name() + " " + member.descriptor();
            Reference.ApiMember overridden = null;
            for (String supertype : supertypes) {
                overridden = reference.find(supertype, Reference.Kind.METHOD, member.name(), member.descriptor());
                if (overridden != null) {
                    break;
                }
            }
            if (overridden == null) {
                List<String> named = new ArrayList<>();
                supertypes.forEach(supertype -> reference.named(supertype, member.name())
                        .forEach(m -> named.add(m.describe())));
                faults.add(new Fault(where, says + " overrides nothing of " + String.join(", ", supertypes),
                        named.isEmpty() ? List.of("no method " + member.name() + " in them") : named));
                continue;
            }
            ++overrideCount;
            if (overridden.since() > minimumLevel || overridden.isStatic()
                    || overridden.modifiers().contains("final")) {
                faults.add(new Fault(where, says + " overrides a method that is missing, static or final at API "
                        + minimumLevel, overridden.describe()));
            }
        }
    }

    /** The native methods that the C++ sources register must be the classes' native methods. */
    void checkRegistrations(List<CppSource> sources) {
        Set<String> registered = new TreeSet<>();
        Set<String> nativeNames = new TreeSet<>();
        natives.forEach(entry -> nativeNames.add(entry.substring(entry.indexOf(' ') + 1)));
        // A name registered with another descriptor is one fault, not also a missing registration.
        Set<String> registeredNames = new TreeSet<>();
        for (CppSource source : sources) {
            Matcher array = NATIVE_ARRAY.matcher(source.code);
            while (array.find()) {
                int end = source.code.indexOf("};", array.end());
                Matcher entry = NATIVE_ENTRY.matcher(source.text.substring(array.end() - 1, end < 0 ? source.text
                        .length() : end + 1));
                while (entry.find()) {
                    String method = entry.group(1) + " " + entry.group(2);
                    registered.add(method);
                    registeredNames.add(entry.group(1));
                    if (!nativeNames.contains(method)) {
                        List<String> declared = new ArrayList<>();
                        natives.stream().filter(n -> n.split(" ")[1].equals(entry.group(1))).forEach(declared::add);
                        faults.add(new Fault(source.where(array.start()), "registers the native method " + method,
                                declared.isEmpty() ? List.of("no native method " + method + " in " + jar)
                                                   : declared));
                    }
                }
            }
        }
        for (String method : natives) {
            if (!registered.contains(method.substring(method.indexOf(' ') + 1))
                    && !registeredNames.contains(method.split(" ")[1])) {
                faults.add(new Fault(jar, "declares the native method " + method,
                        "no JNINativeMethod entry in the library's C++ sources registers it"));
            }
        }
    }
}
