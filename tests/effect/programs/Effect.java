#!/usr/bin/env -S java --source 17
// What a Java program sees: TimeZone.getDefault()'s identifier and offset now.
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.TimeZone;

class Effect {
    public static void main(String[] arguments) throws Exception {
        TimeZone zone = TimeZone.getDefault();
        String line = String.format("{\"kind\":\"java\",\"zone\":\"%s\",\"offsetMinutes\":%d}%n",
                zone.getID(), zone.getOffset(System.currentTimeMillis()) / 60000);
        String output = System.getenv("MERIDEL_EFFECT_OUTPUT");
        Files.writeString(Path.of(output == null ? "/dev/stdout" : output), line,
                StandardOpenOption.CREATE, StandardOpenOption.APPEND);
    }
}
