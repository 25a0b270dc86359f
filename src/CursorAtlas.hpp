#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Base/PixelFactory/Pixmap.hpp"
#include "PlatformSpecific/WindowingLibrary.hpp"

namespace Ovl
{
	class Window;

	namespace Graphics
	{
		class ImageResource;
	}

	/** @brief The standard pointer shapes. */
	enum class CursorType : uint8_t
	{
		Arrow = 0,
		TextInput = 1,
		Crosshair = 2,
		PointingHand = 3,
		HorizontalResize = 4,
		VerticalResize = 5,
		NotAllowed = 6
	};

	/**
	 * @brief Makes and caches the window's pointer cursors: the standard shapes and custom cursors registered by name.
	 * @note The atlas owns every cursor it made and destroys them in clear() and with itself. A windowless window gets
	 * nothing set, but the cursor is still made and cached (the first one starts the windowing library a window-less
	 * run leaves down). Main thread.
	 */
	class CursorAtlas final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"CursorAtlas"};

			/** @brief The number of standard shapes. */
			static constexpr size_t StandardCursorCount{7};

			CursorAtlas () noexcept = default;

			CursorAtlas (const CursorAtlas & copy) = delete;
			CursorAtlas (CursorAtlas && other) = delete;
			CursorAtlas & operator= (const CursorAtlas & copy) = delete;
			CursorAtlas & operator= (CursorAtlas && other) = delete;

			/** @brief Destroys every cursor (the windowing library must still be initialised when cursors exist). */
			~CursorAtlas ();

			/** @brief Shows a standard shape; a value out of the enumeration does nothing. */
			void setCursor (const Window & window, CursorType cursorType);

			/**
			 * @brief Shows the custom cursor of a name, made the first time from RGBA pixels (8 bits per channel, rows from
			 * the top, width × height × 4 bytes) with the hot spot from the top-left corner. A name already known keeps its
			 * first image; a name whose creation failed shows the system's default cursor until clear().
			 */
			void setCursor (const Window & window, std::string_view label, const std::array< int, 2 > & size, const unsigned char * pixels, const std::array< int, 2 > & hotSpot);

			/** @brief The same from a pixmap, expanded to opaque RGBA when it lacks 4 channels (Error when that fails). */
			void setCursor (const Window & window, std::string_view label, Base::PixelFactory::Pixmap< uint8_t > pixmap, const std::array< int, 2 > & hotSpot);

			/**
			 * @brief The same from a loaded image resource, under the resource's name: its CPU copy is kept for good and read
			 * through a lease (a Warning when it cannot come back). A resource that is not loaded does nothing.
			 */
			void setCursor (const Window & window, const std::shared_ptr< Graphics::ImageResource > & imageResource, const std::array< int, 2 > & hotSpot);

			/** @brief Back to the system's default cursor. */
			void resetCursor (const Window & window) const;

			/** @brief Destroys every cursor. */
			void clear () noexcept;

			/** @brief The cached cursor of a standard shape, or null when not made. */
			[[nodiscard]]
			GLFWcursor * standardCursor (CursorType cursorType) const noexcept;

			/** @brief Whether a name is registered (also after a failed creation), and its cursor (null when it failed). */
			[[nodiscard]]
			std::pair< bool, GLFWcursor * > customCursor (std::string_view label) const;

		private:

			struct StringHash
			{
				using is_transparent = void;

				[[nodiscard]]
				size_t operator() (std::string_view text) const noexcept { return std::hash< std::string_view >{}(text); }
			};

			std::array< GLFWcursor *, StandardCursorCount > m_standardCursors{};
			std::unordered_map< std::string, GLFWcursor *, StringHash, std::equal_to<> > m_cursors;
	};
}
