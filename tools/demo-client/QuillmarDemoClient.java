// The demo game client: a window saying what it is, which stays open until the player closes it.
// Compiled with "javac --release 11" so that it runs on the Java 11 runtime the launcher installs.
import java.awt.BorderLayout;
import java.awt.Color;
import java.awt.Font;
import javax.swing.BorderFactory;
import javax.swing.JFrame;
import javax.swing.JLabel;
import javax.swing.JPanel;
import javax.swing.SwingConstants;
import javax.swing.SwingUtilities;
import javax.swing.WindowConstants;

public final class QuillmarDemoClient {
    public static void main(String[] args) {
        SwingUtilities.invokeLater(QuillmarDemoClient::show);
    }

    private static void show() {
        JFrame frame = new JFrame("Quillmar Demo Client");
        frame.setDefaultCloseOperation(WindowConstants.EXIT_ON_CLOSE);

        JPanel panel = new JPanel(new BorderLayout(0, 12));
        panel.setBackground(new Color(0x0F, 0x0F, 0x14));
        panel.setBorder(BorderFactory.createEmptyBorder(32, 40, 32, 40));

        JLabel title = new JLabel("This is the Quillmar demo client", SwingConstants.CENTER);
        title.setForeground(Color.WHITE);
        title.setFont(title.getFont().deriveFont(Font.BOLD, 24f));
        panel.add(title, BorderLayout.NORTH);

        String details = "<html><div style='text-align:center'>Started by the Quillmar Launcher from "
                + System.getProperty("user.dir") + "<br>running on Java "
                + System.getProperty("java.version") + ". Close this window to end the game.</div></html>";
        JLabel body = new JLabel(details, SwingConstants.CENTER);
        body.setForeground(new Color(0xC8, 0xCC, 0xD4));
        panel.add(body, BorderLayout.CENTER);

        frame.setContentPane(panel);
        frame.setSize(640, 240);
        frame.setLocationRelativeTo(null);
        frame.setVisible(true);
    }
}
