/* The floor the program is measured against: a bare GTK3 + WebKitGTK window that loads one page,
 * and answers script messages the cheapest way WebKit allows, so that start-up, memory and
 * bridge figures of the program can be read as ratios to what the toolkit itself costs. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gboolean on_message(WebKitUserContentManager *manager, JSCValue *value,
                           WebKitScriptMessageReply *reply, gpointer data) {
  (void)manager;
  (void)data;
  JSCValue *answer =
      jsc_value_new_string(jsc_value_get_context(value), "{\"current\":\"1.3.3\",\"ready\":null}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static gboolean on_close(GtkWidget *window, GdkEvent *event, gpointer data) {
  (void)window;
  (void)event;
  (void)data;
  gtk_main_quit();
  return FALSE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    g_printerr("usage: corvel-bench-floor URL [CERT.pem HOST]\n");
    return 2;
  }
  WebKitUserContentManager *manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-with-reply-received::floor", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "floor", NULL);

  WebKitWebView *view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, NULL));
  if (argc >= 4) {
    GTlsCertificate *cert = g_tls_certificate_new_from_file(argv[2], NULL);
    if (cert) {
      webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), cert, argv[3]);
      g_object_unref(cert);
    }
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_close), NULL);
  webkit_web_view_load_uri(view, argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
