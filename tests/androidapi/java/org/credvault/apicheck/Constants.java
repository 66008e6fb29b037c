// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.apicheck;

import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Constant values: Java literals as the reference and javap give them, and the C++ code's
 * hard-coded copies of Android's constants, with the comments that name them.
 */
final class Constants {
    private static final Pattern NAMED_CONSTANT = Pattern.compile("\\b([A-Z]\\w*)\\.([A-Z][A-Z0-9_]*\\*?)");
    private static final Pattern INTEGER = Pattern.compile("^(-?)(0[xX][0-9a-fA-F]+|\\d+)[uUlL]*$");

    private Constants() {
    }

    /** The Java literal of a ConstantValue as javap prints it ("int 2", "String RSA"), or null. */
    static String javaLiteral(String javapConstant) {
        if (javapConstant == null) {
            return null;
        }
        int space = javapConstant.indexOf(' ');
        String type = javapConstant.substring(0, space);
        String value = javapConstant.substring(space + 1);
        return switch (type) {
        case "String" -> "\"" + value.replace("\\", "\\\\").replace("\"", "\\\"") + "\"";
        case "long" -> value.replaceAll("[lL]$", "") + "L";
        case "float" -> value.replaceAll("[fF]$", "") + "f";
        case "double" -> value.replaceAll("[dD]$", "");
        default -> value;
        };
    }

    /** A form of a Java literal that equal values share: "s:text" or "n:number". */
    static String canonical(String literal) {
        if (literal == null) {
            return null;
        }
        String text = literal.trim();
        if (text.startsWith("\"")) {
            return "s:" + unescape(text.substring(1, text.length() - 1));
        }
        if (text.equals("true") || text.equals("false")) {
            return "n:" + (text.equals("true") ? 1 : 0);
        }
        Matcher integer = INTEGER.matcher(text);
        if (integer.matches()) {
            String digits = integer.group(2);
            long value = digits.startsWith("0x") || digits.startsWith("0X") ? Long.parseLong(digits.substring(2), 16)
                    : Long.parseLong(digits);
            return "n:" + (integer.group(1).isEmpty() ? value : -value);
        }
        try {
            return "n:" + Double.parseDouble(text.replaceAll("[fFdD]$", ""));
        } catch (NumberFormatException e) {
            return "?:" + text;
        }
    }

    private static String unescape(String text) {
        StringBuilder result = new StringBuilder();
        for (int i = 0; i < text.length(); ++i) {
            char c = text.charAt(i);
            if (c == '\\' && i + 1 < text.length()) {
                char next = text.charAt(++i);
                result.append(switch (next) {
                case 'n' -> '\n';
                case 't' -> '\t';
                case '0' -> '\0';
                default -> next;
                });
            } else {
                result.append(c);
            }
        }
        return result.toString();
    }

    /** Checks each hard-coded constant of the project, and that no other one goes unlisted. */
    static List<Fault> checkHardCoded(List<CppSource> sources, Project project, Reference reference) {
        List<Fault> faults = new ArrayList<>();
        Set<String> listed = new HashSet<>();
        for (Project.HardCoded constant : project.hardCoded) {
            listed.add(constant.file() + " " + constant.declaration());
            CppSource source = sources.stream().filter(s -> s.path.equals(constant.file())).findFirst().orElse(null);
            if (source == null) {
                faults.add(new Fault(constant.file(), "no such source, which project.tsv names for "
                        + constant.declaration(), constant.constants()));
                continue;
            }
            int[] expression = valueOf(source, constant.declaration());
            if (expression == null) {
                faults.add(new Fault(constant.file(), "no constant or function " + constant.declaration()
                        + " whose value is literals, which project.tsv lists", constant.constants()));
                continue;
            }
            checkValue(source, constant.declaration(), expression, constant.constants(), "project.tsv", reference,
                    faults);
            List<String> commentNames = commentNamesAbove(source, expression[2], reference);
            if (!commentNames.isEmpty()) {
                checkValue(source, constant.declaration(), expression, commentNames, "its comment", reference,
                        faults);
            }
        }
        // A comment naming Android constants above a constant with a literal value: a hard-coded copy.
        Pattern declaration = Pattern.compile("\\b(?:constexpr|const)\\b[^;{}()]*?\\b(\\w+)\\s*=\\s*[^;]*;");
        for (CppSource source : sources) {
            Matcher match = declaration.matcher(source.code);
            while (match.find()) {
                String name = match.group(1);
                int[] expression = valueOf(source, name);
                if (expression == null || listed.contains(source.path + " " + name)) {
                    continue;
                }
                List<String> names = commentNamesAbove(source, expression[2], reference);
                if (!names.isEmpty()) {
                    faults.add(new Fault(source.where(match.start()), name + " hard-codes " + String.join(" | ",
                            names) + ", but project.tsv does not list it, so nothing checks it", "list it there"));
                }
            }
        }
        return faults;
    }

    /**
     * The value of a declaration "name = ...;", or what a function called name returns, when
     * it is literals: {start, end, start of the declaration's line}.
     */
    private static int[] valueOf(CppSource source, String name) {
        Matcher declared = Pattern.compile("\\b(?:constexpr|const)\\b[^;{}()]*?\\b" + Pattern.quote(name)
                + "\\s*=\\s*([^;]+);").matcher(source.code);
        if (declared.find() && operands(source, declared.start(1), declared.end(1)) != null) {
            return new int[] {declared.start(1), declared.end(1), declared.start()};
        }
        for (CppSource.Function function : source.functions) {
            if (function.qualifiedName().equals(name) || function.qualifiedName().endsWith("::" + name)) {
                Matcher returned = Pattern.compile("\\breturn\\s+([^;]+);").matcher(source.code);
                returned.region(function.bodyOpen, function.bodyClose);
                if (returned.find() && operands(source, returned.start(1), returned.end(1)) != null) {
                    int start = function.start;
                    while (start > 0 && source.code.charAt(start - 1) != '\n') {
                        --start;
                    }
                    return new int[] {returned.start(1), returned.end(1), start};
                }
            }
        }
        return null;
    }

    /** The canonical values of "a | b | c" where each is a literal, or null. */
    private static List<String> operands(CppSource source, int start, int end) {
        List<String> values = new ArrayList<>();
        int operandStart = start;
        for (int i = start; i <= end; ++i) {
            boolean bar = i < end && source.code.charAt(i) == '|'
                    && source.code.charAt(i + 1) != '|' && source.code.charAt(i - 1) != '|';
            if (i == end || bar) {
                String text = source.code.substring(operandStart, i).trim();
                String string = source.stringValue(operandStart, i);
                if (string != null) {
                    values.add("s:" + string);
                } else if (INTEGER.matcher(text).matches()) {
                    values.add(canonical(text));
                } else {
                    return null;
                }
                operandStart = i + 1;
            }
        }
        return values;
    }

    private static void checkValue(CppSource source, String name, int[] expression, List<String> constants,
            String namedBy, Reference reference, List<Fault> faults) {
        List<String> values = operands(source, expression[0], expression[1]);
        String code = source.text.substring(expression[0], expression[1]).trim();
        String says = name + " = " + code + ", which " + namedBy + " calls " + String.join(" | ", constants);
        List<String> android = new ArrayList<>();
        boolean agrees = values.size() == constants.size();
        for (int i = 0; i < constants.size(); ++i) {
            Reference.ApiMember field = field(constants.get(i), reference);
            if (field == null) {
                android.add(constants.get(i) + ": no such constant in the reference");
                agrees = false;
                continue;
            }
            android.add(field.owner() + "." + field.name() + " = " + field.value() + " ("
                    + Levels.describeRange(field.since(), field.until(), field.origin()) + ")");
            if (i < values.size() && !values.get(i).equals(canonical(field.value()))) {
                agrees = false;
            }
        }
        if (!agrees) {
            faults.add(new Fault(source.where(expression[0]), says, android));
        }
    }

    /** The field that "KeyProperties.PURPOSE_ENCRYPT" names: a class of the reference by its simple name. */
    private static Reference.ApiMember field(String name, Reference reference) {
        int dot = name.indexOf('.');
        if (dot < 0) {
            return null;
        }
        for (Reference.ApiClass apiClass : reference.bySimpleName(name.substring(0, dot))) {
            for (Reference.ApiMember member : reference.declared(apiClass.name())) {
                if (member.kind() == Reference.Kind.FIELD && member.name().equals(name.substring(dot + 1))
                        && member.value() != null) {
                    return member;
                }
            }
        }
        return null;
    }

    /**
     * The constants that the comment right above offset's line names ("KeyProperties.PURPOSE_ENCRYPT"),
     * in order; a name ending in * stands for the declared name itself.
     */
    private static List<String> commentNamesAbove(CppSource source, int offset, Reference reference) {
        int line = source.lineOf(offset);
        List<CppSource.Comment> above = new ArrayList<>();
        boolean found = true;
        while (found) {
            found = false;
            for (CppSource.Comment comment : source.comments) {
                if (source.lineOf(Math.max(comment.start(), comment.end() - 1)) == line - 1) {
                    above.add(0, comment);
                    line = source.lineOf(comment.start());
                    found = true;
                    break;
                }
            }
        }
        List<String> names = new ArrayList<>();
        String declaredName = declaredNameAt(source, offset);
        for (CppSource.Comment comment : above) {
            Matcher named = NAMED_CONSTANT.matcher(comment.text());
            while (named.find()) {
                if (reference.bySimpleName(named.group(1)).isEmpty()) {
                    continue;
                }
                String field = named.group(2);
                if (field.endsWith("*")) {
                    if (declaredName == null || !declaredName.startsWith(field.substring(0, field.length() - 1))) {
                        continue;
                    }
                    field = declaredName;
                }
                names.add(named.group(1) + "." + field);
            }
        }
        return names;
    }

    private static String declaredNameAt(CppSource source, int offset) {
        Matcher declared = Pattern.compile("\\b(\\w+)\\s*=").matcher(source.code);
        declared.region(offset, source.code.length());
        return declared.find() ? declared.group(1) : null;
    }
}
