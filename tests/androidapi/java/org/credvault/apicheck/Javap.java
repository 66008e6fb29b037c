// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.apicheck;

import java.io.IOException;
import java.io.PrintWriter;
import java.io.StringWriter;
import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import java.util.spi.ToolProvider;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/** Compiled classes as the JDK's javap shows them (-v), run in this process. */
final class Javap {
    /**
     * One class file. flags are its ACC_* names, with those of its InnerClasses entry for a
     * nested class (which alone say static, protected or private); names are in JNI form.
     */
    record ClassFile(String name, Set<String> flags, String superName, List<String> interfaces, String sourceFile,
            String declaration, List<MemberFile> members) {
        boolean has(String flag) {
            return flags.contains(flag);
        }
    }

    /**
     * A field, method or constructor (name "<init>"). constant is the ConstantValue as javap
     * prints it ("int 2", "String RSA"), or null; code holds the first instructions without
     * their offsets; firstLine is the first line of the LineNumberTable, or 0.
     */
    record MemberFile(String name, Reference.Kind kind, String descriptor, Set<String> flags, String constant,
            String declaration, List<String> code, int firstLine) {
        boolean has(String flag) {
            return flags.contains(flag);
        }
    }

    private static final int CODE_LINES_KEPT = 6;
    private static final Pattern FLAGS = Pattern.compile("flags: \\(0x[0-9a-f]+\\)\\s*(.*)");
    private static final Pattern INNER_CLASS =
            Pattern.compile("^\\s+(.*?)#\\d+= #\\d+ of #\\d+;\\s+// \\w+=class (\\S+) of class \\S+");
    private static final Pattern INSTRUCTION = Pattern.compile("^\\s+\\d+: (.*)$");
    private static final Pattern LINE_NUMBER = Pattern.compile("^\\s+line (\\d+): \\d+$");

    private Javap() {
    }

    /** Which members javap shows: the public ones, those that subclasses see, or every one. */
    enum Access {
        PUBLIC("-public"), PROTECTED("-protected"), PRIVATE("-private");

        final String option;

        Access(String option) {
            this.option = option;
        }
    }

    /**
     * Reads classes (binary names, e.g. android.os.Build$VERSION) from classPath, or from the
     * JDK when classPath is null. With publicOnly, protected members are left out too.
     */
    static List<ClassFile> read(String classPath, List<String> classNames, boolean publicOnly) throws IOException {
        return read(classPath, classNames, publicOnly ? Access.PUBLIC : Access.PROTECTED);
    }

    static List<ClassFile> read(String classPath, List<String> classNames, Access access) throws IOException {
        ToolProvider javap = ToolProvider.findFirst("javap")
                .orElseThrow(() -> new IOException("this JDK has no javap"));
        List<String> arguments = new ArrayList<>(List.of("-v", "-constants", access.option));
        if (classPath != null) {
            arguments.addAll(List.of("-cp", classPath));
        }
        arguments.addAll(classNames);
        StringWriter out = new StringWriter();
        StringWriter err = new StringWriter();
        int status = javap.run(new PrintWriter(out), new PrintWriter(err), arguments.toArray(String[]::new));
        if (status != 0) {
            throw new IOException("javap " + String.join(" ", arguments) + " failed: " + err + out);
        }
        return parse(out.toString());
    }

    static List<ClassFile> parse(String output) {
        List<ClassFile> classes = new ArrayList<>();
        List<String> section = new ArrayList<>();
        for (String line : output.split("\n")) {
            if (line.startsWith("Classfile ") && !section.isEmpty()) {
                classes.add(parseClass(section));
                section.clear();
            }
            section.add(line);
        }
        if (!section.isEmpty()) {
            classes.add(parseClass(section));
        }
        return classes;
    }

    private static ClassFile parseClass(List<String> lines) {
        String name = null;
        String superName = null;
        String sourceFile = null;
        String declaration = null;
        Set<String> flags = new LinkedHashSet<>();
        List<MemberFile> members = new ArrayList<>();
        List<String> innerClassLines = new ArrayList<>();
        boolean inMembers = false;
        boolean inInnerClasses = false;
        List<String> member = new ArrayList<>();
        for (String line : lines.subList(1, lines.size())) {
            if (inMembers) {
                if (line.equals("}")) {
                    inMembers = false;
                    addMember(member, name, members);
                } else if (line.startsWith("  ") && !line.startsWith("   ") && !line.isBlank()) {
                    addMember(member, name, members);
                    member.add(line.trim());
                } else if (!member.isEmpty()) {
                    member.add(line);
                }
                continue;
            }
            if (line.equals("{")) {
                inMembers = true;
                continue;
            }
            String trimmed = line.trim();
            if (declaration == null && !line.startsWith(" ")) {
                declaration = trimmed;
            } else if (trimmed.startsWith("Compiled from \"")) {
                sourceFile = trimmed.substring("Compiled from \"".length(), trimmed.length() - 1);
            } else if (trimmed.startsWith("this_class:")) {
                name = trimmed.substring(trimmed.indexOf("// ") + 3).trim();
            } else if (trimmed.startsWith("super_class:") && trimmed.contains("// ")) {
                superName = trimmed.substring(trimmed.indexOf("// ") + 3).trim();
            } else if (trimmed.startsWith("flags:") && flags.isEmpty()) {
                flags.addAll(flagNames(trimmed));
            } else if (line.startsWith("InnerClasses:")) {
                inInnerClasses = true;
            } else if (inInnerClasses && line.startsWith(" ")) {
                innerClassLines.add(line);
            } else {
                inInnerClasses = false;
            }
        }
        for (String line : innerClassLines) {
            Matcher inner = INNER_CLASS.matcher(line);
            if (inner.find() && inner.group(2).equals(name)) {
                // The entry's modifiers replace the access flags of the class file itself.
                flags.removeAll(Set.of("ACC_PUBLIC", "ACC_PROTECTED", "ACC_PRIVATE", "ACC_STATIC", "ACC_FINAL",
                        "ACC_ABSTRACT"));
                for (String word : inner.group(1).trim().split("\\s+")) {
                    if (!word.isEmpty()) {
                        flags.add("ACC_" + word.toUpperCase());
                    }
                }
            }
        }
        return new ClassFile(name, flags, superName, interfaces(declaration), sourceFile, declaration, members);
    }

    private static void addMember(List<String> lines, String className, List<MemberFile> members) {
        if (lines.isEmpty()) {
            return;
        }
        String declaration = lines.get(0);
        String descriptor = null;
        String constant = null;
        Set<String> flags = new LinkedHashSet<>();
        List<String> code = new ArrayList<>();
        int firstLine = 0;
        for (String line : lines.subList(1, lines.size())) {
            String trimmed = line.trim();
            Matcher instruction = INSTRUCTION.matcher(line);
            Matcher lineNumber = LINE_NUMBER.matcher(line);
            if (trimmed.startsWith("descriptor: ") && descriptor == null) {
                descriptor = trimmed.substring("descriptor: ".length());
            } else if (trimmed.startsWith("flags:") && flags.isEmpty()) {
                flags.addAll(flagNames(trimmed));
            } else if (trimmed.startsWith("ConstantValue: ")) {
                constant = trimmed.substring("ConstantValue: ".length());
            } else if (instruction.matches() && code.size() < CODE_LINES_KEPT) {
                code.add(instruction.group(1).trim());
            } else if (lineNumber.matches() && firstLine == 0) {
                firstLine = Integer.parseInt(lineNumber.group(1));
            }
        }
        lines.clear();
        if (declaration.startsWith("static {}") || descriptor == null) {
            return;
        }
        Reference.Kind kind;
        String name;
        int parenthesis = declaration.indexOf('(');
        if (parenthesis >= 0) {
            String[] words = declaration.substring(0, parenthesis).trim().split("\\s+");
            name = words[words.length - 1];
            kind = name.replace('.', '/').equals(className) ? Reference.Kind.CONSTRUCTOR : Reference.Kind.METHOD;
            if (kind == Reference.Kind.CONSTRUCTOR) {
                name = "<init>";
            }
        } else {
            int end = declaration.indexOf(" = ");
            String[] words = declaration.substring(0, end >= 0 ? end : declaration.length() - 1).trim().split("\\s+");
            name = words[words.length - 1];
            kind = Reference.Kind.FIELD;
        }
        members.add(new MemberFile(name, kind, descriptor, flags, constant, declaration, List.copyOf(code),
                firstLine));
    }

    private static Set<String> flagNames(String line) {
        Set<String> names = new LinkedHashSet<>();
        Matcher flags = FLAGS.matcher(line);
        if (flags.matches()) {
            for (String flag : flags.group(1).split(",")) {
                if (!flag.isBlank()) {
                    names.add(flag.trim());
                }
            }
        }
        return names;
    }

    /** The interfaces that a class implements, or an interface extends, in JNI form. */
    private static List<String> interfaces(String declaration) {
        if (declaration == null) {
            return List.of();
        }
        boolean isInterface = declaration.matches(".*\\binterface\\b.*");
        String keyword = isInterface ? " extends " : " implements ";
        int start = declaration.indexOf(keyword);
        if (start < 0) {
            return List.of();
        }
        String list = Types.eraseGenerics(declaration.substring(start + keyword.length()));
        List<String> result = new ArrayList<>();
        for (String type : list.split(",")) {
            if (!type.isBlank()) {
                result.add(type.trim().replace('.', '/'));
            }
        }
        return result;
    }

    /** The modifier keywords that flags stand for, in the order Java writes them. */
    static Set<String> modifiers(Set<String> flags) {
        Set<String> result = new LinkedHashSet<>();
        for (String keyword : List.of("public", "protected", "private", "static", "final", "abstract")) {
            if (flags.contains("ACC_" + keyword.toUpperCase())) {
                result.add(keyword);
            }
        }
        return result;
    }
}
