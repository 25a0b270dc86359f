/*
 * Shows standard and custom mouse cursors on a window, creating each one on first use and keeping
 * it for later calls. The image resource overload hands its pixels to the pixmap overload, which
 * makes them RGBA and passes them to the raw pixel overload, where the cache lookup by label
 * happens. Both cursor stores own their GLFW handles until clear() destroys them, which the
 * destructor also does.
 */
#include "CursorAtlas.hpp"

#include "Base/PixelFactory/Processor.hpp"
#include "Graphics/ImageResource.hpp"
#include "PlatformManager.hpp"
#include "Tracer.hpp"
#include "Window.hpp"

namespace Ovl
{
	namespace
	{
		// Indexed by the numeric value of CursorType, so the order here must follow that
		// enumeration: index 1 gives the I-beam.
		constexpr std::array< int, CursorAtlas::StandardCursorCount > StandardShapes{
			GLFW_ARROW_CURSOR,
			GLFW_IBEAM_CURSOR,
			GLFW_CROSSHAIR_CURSOR,
			GLFW_POINTING_HAND_CURSOR,
			GLFW_RESIZE_EW_CURSOR,
			GLFW_RESIZE_NS_CURSOR,
			GLFW_NOT_ALLOWED_CURSOR};

		void
		applyCursor (const Window & window, GLFWcursor * cursor)
		{
			// A null cursor is valid here: GLFW then goes back to the default arrow, which is how
			// resetCursor() works and what a failed creation shows.
			if ( !window.isWindowless() && window.handle() != nullptr )
			{
				glfwSetCursor(window.handle(), cursor);
			}
		}
	}

	CursorAtlas::~CursorAtlas ()
	{
		this->clear();
	}

	void
	CursorAtlas::setCursor (const Window & window, CursorType cursorType)
	{
		const auto index = static_cast< size_t >(cursorType);

		// A negative value cast to size_t becomes huge, so this single test rejects both ends of
		// the range.
		if ( index >= StandardCursorCount )
		{
			return;
		}

		auto & cursor = m_standardCursors[index];

		/* A failed creation leaves the slot empty: it is tried again next time. */
		if ( cursor == nullptr && PlatformManager::requireWindowingLibrary() )
		{
			cursor = PlatformSpecific::WindowingLibrary::createStandardCursor(StandardShapes[index]);
		}

		applyCursor(window, cursor);
	}

	void
	CursorAtlas::setCursor (const Window & window, std::string_view label, const std::array< int, 2 > & size, const unsigned char * pixels, const std::array< int, 2 > & hotSpot)
	{
		auto found = m_cursors.find(label);

		// The label alone is the key: with a known label, the size, pixels and hot spot passed are
		// ignored until clear() empties the map.
		if ( found == m_cursors.end() )
		{
			GLFWimage image{size[0], size[1], const_cast< unsigned char * >(pixels)};
			GLFWcursor * cursor = pixels != nullptr && PlatformManager::requireWindowingLibrary() ? glfwCreateCursor(&image, hotSpot[0], hotSpot[1]) : nullptr;

			// A null result is stored too, so unlike a standard cursor, a failed custom one is not
			// tried again before clear().
			found = m_cursors.emplace(std::string{label}, cursor).first;
		}

		applyCursor(window, found->second);
	}

	void
	CursorAtlas::setCursor (const Window & window, std::string_view label, Base::PixelFactory::Pixmap< uint8_t > pixmap, const std::array< int, 2 > & hotSpot)
	{
		// GLFW reads cursor pixels as four 8-bit channels, so any other layout is converted first,
		// in the by-value parameter.
		if ( pixmap.channelCount() != 4 )
		{
			pixmap = Base::PixelFactory::Processor< uint8_t >::toRGBA(pixmap, 1.0F);

			if ( pixmap.width() == 0 || pixmap.height() == 0 || pixmap.data().empty() )
			{
				TraceError{TracerTag} << "The cursor image '" << label << "' cannot be expanded to RGBA !";

				return;
			}
		}

		this->setCursor(window, label, {static_cast< int >(pixmap.width()), static_cast< int >(pixmap.height())}, pixmap.data().data(), hotSpot);
	}

	void
	CursorAtlas::setCursor (const Window & window, const std::shared_ptr< Graphics::ImageResource > & imageResource, const std::array< int, 2 > & hotSpot)
	{
		if ( imageResource == nullptr || !imageResource->isLoaded() )
		{
			return;
		}

		/* A cursor may be made again after clear(): its pixels must stay. */
		imageResource->retainLocalData();

		// Held in a named local so that the lease lasts until the cursor call below returns.
		const auto lease = imageResource->acquireLocalData();

		if ( !lease )
		{
			TraceWarning{TracerTag} << "The cursor image '" << imageResource->name() << "' could not come back (its released CPU copy failed to reload) !";

			return;
		}

		this->setCursor(window, imageResource->name(), imageResource->data(), hotSpot);
	}

	void
	CursorAtlas::resetCursor (const Window & window) const
	{
		applyCursor(window, nullptr);
	}

	void
	CursorAtlas::clear () noexcept
	{
		for ( auto & cursor : m_standardCursors )
		{
			if ( cursor != nullptr )
			{
				glfwDestroyCursor(cursor);
				// Emptying the slot prevents a second destruction when the destructor runs after
				// an explicit clear(), and lets setCursor() create the cursor again.
				cursor = nullptr;
			}
		}

		for ( auto & [label, cursor] : m_cursors )
		{
			if ( cursor != nullptr )
			{
				glfwDestroyCursor(cursor);
			}
		}

		m_cursors.clear();
	}

	GLFWcursor *
	CursorAtlas::standardCursor (CursorType cursorType) const noexcept
	{
		const auto index = static_cast< size_t >(cursorType);

		return index < StandardCursorCount ? m_standardCursors[index] : nullptr;
	}

	std::pair< bool, GLFWcursor * >
	CursorAtlas::customCursor (std::string_view label) const
	{
		const auto found = m_cursors.find(label);

		// The flag separates an unknown label {false, null} from one whose creation failed {true,
		// null}.
		return found != m_cursors.end() ? std::pair{true, found->second} : std::pair< bool, GLFWcursor * >{false, nullptr};
	}
}
