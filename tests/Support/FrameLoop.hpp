#pragma once

#include <chrono>
#include <thread>

#include "Graphics/Renderer.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief Renders frames without a scene on a thread of its own until it is destroyed, as the engine's rendering thread
	 * does, so that another thread can wait on captures.
	 */
	class FrameLoop final
	{
		public:

			explicit FrameLoop (Graphics::Renderer & renderer)
				: m_thread{[&renderer] (const std::stop_token & stop) {
					while ( !stop.stop_requested() )
					{
						static_cast< void >(renderer.beginFrame());
						renderer.renderFrame(nullptr, nullptr, nullptr);
						std::this_thread::sleep_for(std::chrono::milliseconds{1});
					}
				}}
			{

			}

		private:

			std::jthread m_thread;
	};
}
