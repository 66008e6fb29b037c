// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.apicheck;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.regex.Pattern;
import java.util.stream.Stream;

/**
 * Checks the library's Java calls, the host's stand-ins for Android's classes and the
 * Android constants that the code hard-codes against Android's published API (README.md).
 */
public final class AndroidApiCheck {
    private static final String USAGE = """
            usage: AndroidApiCheck check --reference FILE --project FILE [--sources DIR]
                                         [--stand-ins JAR [--stand-in-sources DIR]] [--library JAR]
                                         [--plant FILE TEXT REPLACEMENT]... [--expect-fault REGEX] [--list]
                   AndroidApiCheck transcribe --android-api DIR --output FILE [--supplement FILE]
                                              [--jdk CLASS[#MEMBER]]...
              --sources DIR        the project's root: checks the JNI calls and hard-coded constants of
                                   DIR/src/android
              --stand-ins JAR      checks the android.* classes of JAR
              --library JAR        checks the library's own Java classes in JAR: their supertypes and
                                   overrides, and their native methods against the C++ registrations
              --plant              replaces TEXT, which must occur once, in DIR/FILE before the check
              --expect-fault       succeeds only when the check finds exactly one fault, matching REGEX
              --list               prints every call site with what it resolved to
            """;
    private static final String SOURCE_DIRECTORY = "src/android";

    private AndroidApiCheck() {
    }

    public static void main(String[] args) {
        try {
            System.exit(run(List.of(args)));
        } catch (NoSuchFileException e) {
            System.err.println("AndroidApiCheck: no such file " + e.getFile());
            System.exit(2);
        } catch (IOException | IllegalArgumentException e) {
            System.err.println("AndroidApiCheck: " + e.getMessage());
            System.exit(2);
        }
    }

    private static int run(List<String> args) throws IOException {
        if (args.isEmpty()) {
            throw new IllegalArgumentException("no command\n" + USAGE);
        }
        Options options = new Options(args.subList(1, args.size()));
        switch (args.get(0)) {
        case "transcribe" -> {
            StringBuilder command = new StringBuilder("transcribe --android-api <directory> --output <file>");
            String supplement = options.optional("--supplement");
            if (supplement != null) {
                command.append(" --supplement tests/androidapi/").append(Path.of(supplement).getFileName());
            }
            options.all("--jdk").forEach(member -> command.append(" --jdk ").append(member));
            Transcriber.run(Path.of(options.required("--android-api")), options.all("--jdk"),
                    supplement == null ? null : Path.of(supplement), Path.of(options.required("--output")),
                    command.toString());
            return 0;
        }
        case "check" -> {
            return check(options);
        }
        default -> throw new IllegalArgumentException("unknown command " + args.get(0) + "\n" + USAGE);
        }
    }

    private static int check(Options options) throws IOException {
        Reference reference = Reference.load(Path.of(options.required("--reference")));
        Project project = Project.load(Path.of(options.required("--project")));
        List<Fault> faults = new ArrayList<>();
        List<String> summary = new ArrayList<>();
        Set<String> calledMembers = null;

        String libraryJar = options.optional("--library");
        LibraryClasses library = null;
        if (libraryJar != null) {
            library = new LibraryClasses(Path.of(libraryJar));
            library.load(reference, project.minimumLevel);
            faults.addAll(library.faults);
            library.faults.clear();
            summary.add(library.overrideCount + " overrides of the library's Java classes");
        }

        String sources = options.optional("--sources");
        if (sources != null) {
            List<CppSource> files = readSources(Path.of(sources), options.plants());
            if (library != null) {
                library.checkRegistrations(files);
                faults.addAll(library.faults);
            }
            CallSites callSites = new CallSites(files, project.minimumLevel);
            faults.addAll(callSites.problems);
            faults.addAll(checkSites(callSites.sites, reference));
            List<Fault> constantFaults = Constants.checkHardCoded(files, project, reference);
            faults.addAll(constantFaults);
            calledMembers = new HashSet<>();
            for (CallSites.Site site : callSites.sites) {
                calledMembers.add(site.javaClass() + " " + site.name() + " " + site.descriptor());
                if (options.has("--list")) {
                    System.out.println(site.where() + site.via() + "\t" + site.describeCall() + "\t"
                            + site.describeLevels());
                }
            }
            summary.add(callSites.sites.size() + " JNI call sites in " + files.size() + " files");
            summary.add(project.hardCoded.size() + " hard-coded constants");
        } else if (!options.plants().isEmpty()) {
            throw new IllegalArgumentException("--plant needs --sources");
        }

        String standInJar = options.optional("--stand-ins");
        if (standInJar != null) {
            String standInSources = options.optional("--stand-in-sources");
            StandIns standIns = new StandIns(reference, project, standInSources == null ? null
                    : Path.of(standInSources));
            standIns.check(Path.of(standInJar), calledMembers);
            faults.addAll(standIns.faults);
            summary.add(standIns.memberCount + " members of the stand-in classes");
        }

        for (Fault fault : faults) {
            System.out.println(fault.text());
        }
        System.out.println("Checked " + String.join(", ", summary) + " against Android's API: " + faults.size()
                + (faults.size() == 1 ? " fault." : " faults."));

        String expected = options.optional("--expect-fault");
        if (expected == null) {
            return faults.isEmpty() ? 0 : 1;
        }
        // Self-test: the planted fault, and it alone, must be found.
        boolean found = faults.size() == 1 && Pattern.compile(expected).matcher(faults.get(0).text()).find();
        System.out.println(found ? "As expected: the planted fault was found."
                : "Expected exactly one fault matching " + expected);
        return found ? 0 : 1;
    }

    private static List<CppSource> readSources(Path root, List<String[]> plants) throws IOException {
        List<Path> paths;
        try (Stream<Path> walk = Files.walk(root.resolve(SOURCE_DIRECTORY))) {
            paths = walk.filter(path -> path.toString().endsWith(".cpp") || path.toString().endsWith(".h")).sorted()
                    .toList();
        }
        Set<String[]> planted = new HashSet<>();
        List<CppSource> sources = new ArrayList<>();
        for (Path path : paths) {
            String relative = root.relativize(path).toString();
            String text = Files.readString(path, StandardCharsets.UTF_8);
            for (String[] plant : plants) {
                if (plant[0].equals(relative)) {
                    int at = text.indexOf(plant[1]);
                    if (at < 0 || text.indexOf(plant[1], at + 1) >= 0) {
                        throw new IllegalArgumentException("--plant: \"" + plant[1]
                                + "\" does not occur exactly once in " + relative);
                    }
                    text = text.substring(0, at) + plant[2] + text.substring(at + plant[1].length());
                    planted.add(plant);
                }
            }
            sources.add(new CppSource(relative, text));
        }
        for (String[] plant : plants) {
            if (!planted.contains(plant)) {
                throw new IllegalArgumentException("--plant: no source " + plant[0] + " under " + root);
            }
        }
        return sources;
    }

    static List<Fault> checkSites(List<CallSites.Site> sites, Reference reference) {
        List<Fault> faults = new ArrayList<>();
        for (CallSites.Site site : sites) {
            String where = site.where() + site.via();
            String says = "calls " + site.describeCall() + " at " + site.describeLevels();
            Reference.ApiClass apiClass = reference.apiClass(site.javaClass());
            if (apiClass == null) {
                List<String> android = new ArrayList<>();
                android.add("no class " + site.javaClass() + " in the reference");
                String simpleName = site.javaClass().substring(site.javaClass().lastIndexOf('/') + 1);
                for (Reference.ApiClass similar : reference.bySimpleName(simpleName)) {
                    android.add("it has " + similar.name() + ": " + similar.declaration());
                }
                faults.add(new Fault(where, says, android));
                continue;
            }
            if (apiClass.since() > site.levels().low()) {
                faults.add(new Fault(where, says, apiClass.name() + ": " + apiClass.declaration() + ", "
                        + Levels.describeRange(apiClass.since(), apiClass.until(), apiClass.origin())));
            }
            if (site.form() == CallSites.Form.CLASS) {
                continue;
            }
            Reference.Kind kind = switch (site.form()) {
            case CONSTRUCTOR -> Reference.Kind.CONSTRUCTOR;
            case FIELD -> Reference.Kind.FIELD;
            default -> Reference.Kind.METHOD;
            };
            Reference.ApiMember member = reference.find(apiClass.name(), kind, site.name(), site.descriptor());
            if (member == null) {
                List<String> android = new ArrayList<>();
                reference.named(apiClass.name(), site.name()).forEach(m -> android.add(m.describe()));
                if (android.isEmpty()) {
                    android.add("no " + kind.word + " " + site.name() + " in " + apiClass.name()
                            + " or its supertypes in the reference");
                }
                Set<String> missing = reference.missingSupertypes(apiClass.name());
                if (!missing.isEmpty() && kind != Reference.Kind.CONSTRUCTOR) {
                    android.add("(the reference lacks its supertypes " + String.join(", ", missing) + ")");
                }
                faults.add(new Fault(where, says, android));
                continue;
            }
            List<String> wrong = new ArrayList<>();
            if (member.isStatic() != site.isStatic()) {
                wrong.add(member.isStatic() ? "it is static" : "it is not static");
            }
            if (kind == Reference.Kind.CONSTRUCTOR && apiClass.isAbstract()) {
                wrong.add(apiClass.name() + " is abstract");
            }
            char returned = site.descriptor().charAt(site.descriptor().indexOf(')') + 1);
            if (site.form() == CallSites.Form.METHOD && site.expectedReturn() != 0
                    && (site.expectedReturn() == 'L' ? returned != 'L' && returned != '[' : returned
                            != site.expectedReturn())) {
                wrong.add("the call through " + site.callForm() + " reads a " + site.expectedReturn()
                        + " result");
            }
            if (member.since() > site.levels().low()) {
                wrong.add("it is missing below API " + member.since());
            }
            if (member.until() < site.levels().high()) {
                wrong.add("it is gone after API " + member.until());
            }
            if (!wrong.isEmpty()) {
                faults.add(new Fault(where, says + ", but " + String.join(", and ", wrong), member.describe()));
            }
        }
        return faults;
    }

    /** The command line's options: --name value, --plant file text replacement, --list. */
    private static final class Options {
        private final List<String[]> values = new ArrayList<>();
        private final List<String[]> plants = new ArrayList<>();
        private final Set<String> flags = new HashSet<>();

        Options(List<String> args) {
            for (int i = 0; i < args.size(); ++i) {
                String name = args.get(i);
                if (name.equals("--list")) {
                    flags.add(name);
                } else if (name.equals("--plant") && i + 3 < args.size()) {
                    plants.add(new String[] {args.get(i + 1), args.get(i + 2), args.get(i + 3)});
                    i += 3;
                } else if (name.startsWith("--") && i + 1 < args.size()) {
                    values.add(new String[] {name, args.get(++i)});
                } else {
                    throw new IllegalArgumentException("unexpected argument " + name + "\n" + USAGE);
                }
            }
        }

        boolean has(String flag) {
            return flags.contains(flag);
        }

        List<String[]> plants() {
            return plants;
        }

        String optional(String name) {
            List<String> all = all(name);
            return all.isEmpty() ? null : all.get(all.size() - 1);
        }

        String required(String name) {
            String value = optional(name);
            if (value == null) {
                throw new IllegalArgumentException("missing " + name + "\n" + USAGE);
            }
            return value;
        }

        List<String> all(String name) {
            List<String> result = new ArrayList<>();
            for (String[] value : values) {
                if (value[0].equals(name)) {
                    result.add(value[1]);
                }
            }
            return result;
        }
    }
}
