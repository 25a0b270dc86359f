/* The window's console commands. */

#include <array>
#include <cmath>
#include <string>

#include "Base/FastJSON.hpp"
#include "Window.hpp"

namespace Ovl
{
	// Both commands capture this, so they must not be called once the window is gone.
	void
	Window::onRegisterToConsole ()
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		this->bindCommand("resize", "Resizes the window (320x240 minimum).", CommandHint::Idempotent, [this] (int width, int height) {
			// Comes first because it also rejects negative values, which the unsigned casts of the
			// next check would turn into huge sizes.
			if ( width < 320 || height < 240 )
			{
				return CommandResult::error("Minimum size is 320x240.");
			}

			// Asked at each call, since the limit follows the content scale, the work areas and
			// the full-screen state. With a maximum of 1920x1040, a request for 1920x1080 fails on
			// its height alone.
			if ( const auto maximum = this->maximumWindowSize(); static_cast< uint32_t >(width) > maximum[0] || static_cast< uint32_t >(height) > maximum[1] )
			{
				return CommandResult::error("The size " + std::to_string(width) + "x" + std::to_string(height) + " is past the limits: at most " +
					std::to_string(maximum[0]) + "x" + std::to_string(maximum[1]) + ".");
			}

			// In full screen, resize() may replace the size by a listed video mode and still
			// return true, hence the "requested" in the answer.
			if ( !this->resize(width, height) )
			{
				return CommandResult::error("Failed to resize window !");
			}

			return CommandResult::success("Window resize to " + std::to_string(width) + "x" + std::to_string(height) + " requested (getState() gives the size applied).");
		}, Parameter{"width", "New window width, in screen coordinates."}, Parameter{"height", "New window height, in screen coordinates."});

		this->bindCommand("getState", "Returns the window state as JSON (size, position, framebuffer, scale).", CommandHint::ReadOnly, [this] () {
			// JSON has no notation for NaN or infinity, so such a scale is written as 0.
			const auto finiteOrZero = [] (float value) {
				return std::isfinite(value) ? static_cast< double >(value) : 0.0;
			};

			/* A JSON object keeps its members sorted by name: the answer is written member by member to keep
			 * the order size, position, framebuffer, scale. */
			const std::array< std::pair< const char *, Json::Value >, 8 > members{{
				{"windowWidth", Json::UInt{m_state.windowWidth}},
				{"windowHeight", Json::UInt{m_state.windowHeight}},
				{"windowXPosition", Json::Int{m_state.windowXPosition}},
				{"windowYPosition", Json::Int{m_state.windowYPosition}},
				{"framebufferWidth", Json::UInt{m_state.framebufferWidth}},
				{"framebufferHeight", Json::UInt{m_state.framebufferHeight}},
				{"contentXScale", finiteOrZero(m_state.contentXScale)},
				{"contentYScale", finiteOrZero(m_state.contentYScale)}
			}};

			std::string json{"{"};

			for ( const auto & [name, value] : members )
			{
				// The length is 1 while only the opening brace is written, so each member but the
				// first gets a comma before it.
				if ( json.size() > 1 )
				{
					json += ',';
				}

				json += '"';
				json += name;
				json += "\":";
				json += Base::FastJSON::stringify(value);
			}

			json += '}';

			return CommandResult::json(json);
		});
	}
}
