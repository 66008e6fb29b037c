// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.apicheck;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Objects;
import java.util.Set;
import java.util.jar.JarFile;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The host's stand-ins for Android's classes (the android.* classes of a jar), compared
 * with the reference through javap: each public or protected member must be Android's,
 * with Android's modifiers and constant value, and missing below the level Android added it
 * at. The stand-ins model a level by throwing NoSuchMethodError below it, first thing:
 * "if (Build.VERSION.SDK_INT < N) throw new NoSuchMethodError(...)". A constant needs no
 * level: javac copies its value into the code that uses it. A stand-in may leave out
 * members of Android's, but not a constructor, nor a member that the library calls.
 */
final class StandIns {
    private static final Pattern PUSH =
            Pattern.compile("^(?:bipush|sipush)\\s+(-?\\d+)$|^iconst_(\\d)$|^ldc.*// int (\\d+)$");

    private final Reference reference;
    private final Project project;
    private final Path sourceRoot;
    private final Set<Project.Allowance> usedAllowances = new HashSet<>();
    private final Set<String> checkedClasses = new HashSet<>();
    final List<Fault> faults = new ArrayList<>();
    int memberCount;

    StandIns(Reference reference, Project project, Path sourceRoot) {
        this.reference = reference;
        this.project = project;
        this.sourceRoot = sourceRoot;
    }

    /** Checks the android.* classes of jar; calledMembers ("class name descriptor"): the library's calls, or null. */
    void check(Path jar, Set<String> calledMembers) throws IOException {
        List<String> names = new ArrayList<>();
        try (JarFile file = new JarFile(jar.toFile())) {
            file.stream().map(entry -> entry.getName())
                    .filter(name -> name.startsWith("android/") && name.endsWith(".class"))
                    .forEach(name -> names.add(name.substring(0, name.length() - ".class".length()).replace('/', '.')));
        }
        names.sort(null);
        if (names.isEmpty()) {
            faults.add(new Fault(jar.toString(), "no android.* classes", "the host's stand-ins for Android's classes"));
            return;
        }
        for (Javap.ClassFile standIn : Javap.read(jar.toString(), names, false)) {
            checkClass(standIn, calledMembers);
        }
        for (Project.Allowance allowance : project.allowances) {
            if (checkedClasses.contains(allowance.javaClass()) && !usedAllowances.contains(allowance)) {
                faults.add(new Fault("project.tsv", "allows " + allowance.difference() + " for "
                        + allowance.javaClass() + " " + allowance.member() + ", which the stand-in no longer has",
                        "remove the line"));
            }
        }
    }

    private void checkClass(Javap.ClassFile standIn, Set<String> calledMembers) {
        if (!standIn.has("ACC_PUBLIC") && !standIn.has("ACC_PROTECTED")) {
            return;
        }
        checkedClasses.add(standIn.name());
        String where = where(standIn, null);
        Reference.ApiClass android = reference.apiClass(standIn.name());
        if (android == null) {
            report(standIn, "-", "-", "host-only", where, "public class " + standIn.name(),
                    "no such class in the reference");
            return;
        }
        Set<String> modifiers = Javap.modifiers(standIn.flags());
        modifiers.remove("private");
        if (standIn.has("ACC_INTERFACE")) {
            modifiers.remove("abstract");
            modifiers.add("interface");
        }
        if (!modifiers.equals(android.modifiers())) {
            report(standIn, "-", "-", "class-modifiers", where, String.join(" ", modifiers)
                    + (modifiers.contains("interface") ? " " : " class ") + standIn.name(), android.declaration());
        }
        String superName = "java/lang/Object".equals(standIn.superName()) ? null : standIn.superName();
        if (!standIn.has("ACC_INTERFACE") && !Objects.equals(superName, android.superName())) {
            report(standIn, "-", "-", "extends", where, "extends " + standIn.superName(), android.declaration());
        }
        if (!new HashSet<>(standIn.interfaces()).equals(new HashSet<>(android.interfaces()))) {
            report(standIn, "-", "-", "implements", where, "implements " + standIn.interfaces(),
                    android.declaration());
        }

        Set<String> present = new HashSet<>();
        for (Javap.MemberFile member : standIn.members()) {
            if (member.has("ACC_SYNTHETIC") || member.has("ACC_BRIDGE")) {
                continue;
            }
            ++memberCount;
            present.add(member.kind() + " " + member.name() + " " + member.descriptor());
            checkMember(standIn, android, member);
        }
        for (Reference.ApiMember member : reference.declared(android.name())) {
            boolean needed = member.kind() == Reference.Kind.CONSTRUCTOR || (calledMembers != null
                    && calledMembers.contains(android.name() + " " + member.name() + " " + member.descriptor()));
            if (needed && !present.contains(member.kind() + " " + member.name() + " " + member.descriptor())) {
                report(standIn, member.name(), member.descriptor(), "missing", where, "no " + member.kind().word
                        + " " + member.name() + " " + member.descriptor() + (member.kind()
                                == Reference.Kind.CONSTRUCTOR ? "" : ", which the library calls"),
                        member.describe());
            }
        }
    }

    private void checkMember(Javap.ClassFile standIn, Reference.ApiClass android, Javap.MemberFile member) {
        String where = where(standIn, member);
        String says = member.declaration() + "  " + member.descriptor();
        Reference.ApiMember declared = reference.declared(android.name(), member.kind(), member.name(),
                member.descriptor());
        if (declared == null) {
            // An override of a supertype's member is the supertype's API.
            Reference.ApiMember inherited = member.kind() == Reference.Kind.CONSTRUCTOR ? null
                    : reference.find(android.name(), member.kind(), member.name(), member.descriptor());
            if (inherited == null) {
                List<String> named = new ArrayList<>();
                reference.named(android.name(), member.name()).forEach(m -> named.add(m.describe()));
                report(standIn, member.name(), member.descriptor(), "host-only", where, says,
                        named.isEmpty() ? List.of("no " + member.kind().word + " " + member.name() + " in "
                                + android.name()) : named);
            }
            return;
        }
        Set<String> modifiers = Javap.modifiers(member.flags());
        if (standIn.has("ACC_INTERFACE")) {
            // Android's signature files leave out what an interface's methods are anyway.
            modifiers.remove("abstract");
        }
        for (String keyword : List.of("public", "protected", "static", "abstract")) {
            if (modifiers.contains(keyword) != declared.modifiers().contains(keyword)) {
                report(standIn, member.name(), member.descriptor(), keyword.equals("static") ? "static"
                        : keyword.equals("abstract") ? "abstract" : "access", where, says, declared.describe());
            }
        }
        if (member.kind() == Reference.Kind.FIELD && modifiers.contains("final") != declared.modifiers().contains(
                "final")) {
            report(standIn, member.name(), member.descriptor(), modifiers.contains("final") ? "final" : "not-final",
                    where, says, declared.describe());
        }
        String value = Constants.canonical(Constants.javaLiteral(member.constant()));
        if (declared.value() != null || value != null) {
            if (declared.value() == null) {
                report(standIn, member.name(), member.descriptor(), "constant", where, says
                        + ": a constant, which javac copies into its users", declared.describe());
            } else if (!Constants.canonical(declared.value()).equals(value)) {
                report(standIn, member.name(), member.descriptor(), "value", where, says, declared.describe());
            }
        }
        if (declared.until() != Reference.UNBOUNDED) {
            report(standIn, member.name(), member.descriptor(), "removed", where, says
                    + ": present at every level", declared.describe());
        }
        if (member.kind() == Reference.Kind.FIELD) {
            if (declared.since() > project.minimumLevel && value == null) {
                report(standIn, member.name(), member.descriptor(), "level", where, says
                        + ": present at every level", declared.describe());
            }
            return;
        }
        int gate = gate(member);
        int expected = declared.since() > project.minimumLevel ? declared.since() : 0;
        if (gate != expected) {
            String here = gate == 0 ? "present at every level" : "missing below API " + gate;
            report(standIn, member.name(), member.descriptor(), "level", where, says + ": " + here,
                    declared.describe());
        }
    }

    /** N when the member starts "if (Build.VERSION.SDK_INT < N) throw new NoSuchMethodError(...)", else 0. */
    private static int gate(Javap.MemberFile member) {
        List<String> code = member.code();
        if (code.size() < 4 || !code.get(0).startsWith("getstatic")
                || !code.get(0).endsWith("// Field android/os/Build$VERSION.SDK_INT:I")
                || !code.get(2).startsWith("if_icmpge")
                || !code.get(3).matches("new\\s.*// class java/lang/NoSuchMethodError")) {
            return 0;
        }
        Matcher push = PUSH.matcher(code.get(1));
        if (!push.matches()) {
            return 0;
        }
        for (int group = 1; group <= 3; ++group) {
            if (push.group(group) != null) {
                return Integer.parseInt(push.group(group));
            }
        }
        return 0;
    }

    private void report(Javap.ClassFile standIn, String member, String descriptor, String difference, String where,
            String says, String android) {
        report(standIn, member, descriptor, difference, where, says, List.of(android));
    }

    private void report(Javap.ClassFile standIn, String member, String descriptor, String difference, String where,
            String says, List<String> android) {
        for (Project.Allowance allowance : project.allowances) {
            if (allowance.matches(standIn.name(), member, descriptor, difference)) {
                usedAllowances.add(allowance);
                return;
            }
        }
        faults.add(new Fault(where, says + " [" + difference + "]", android));
    }

    /** The stand-in's source file, with the line that declares member (or the class), when the sources are known. */
    private String where(Javap.ClassFile standIn, Javap.MemberFile member) {
        String className = standIn.name();
        String simpleName = className.substring(Math.max(className.lastIndexOf('/'), className.lastIndexOf('$')) + 1);
        String label = className.replace('/', '.') + (member == null ? "" : "." + member.name());
        if (sourceRoot == null || standIn.sourceFile() == null) {
            return label;
        }
        String packagePath = className.substring(0, className.lastIndexOf('/') + 1);
        Path file = sourceRoot.resolve(packagePath + standIn.sourceFile());
        String shown = file.toString();
        if (!Files.exists(file)) {
            return label;
        }
        String name = member == null ? null : member.name().equals("<init>") ? simpleName : member.name();
        Pattern declaration = member == null
                ? Pattern.compile("\\b(?:class|interface)\\s+" + Pattern.quote(simpleName) + "\\b")
                : Pattern.compile("\\b(?:public|protected)\\b[^=;(]*\\b" + Pattern.quote(name) + "\\s*[(=;]");
        try {
            List<String> lines = Files.readAllLines(file);
            for (int i = 0; i < lines.size(); ++i) {
                String line = lines.get(i).trim();
                if (!line.startsWith("*") && !line.startsWith("/") && declaration.matcher(line).find()) {
                    return shown + ":" + (i + 1) + " (" + label + ")";
                }
            }
        } catch (IOException e) {
            // The place is only for the message.
        }
        return shown + " (" + label + ")";
    }
}
