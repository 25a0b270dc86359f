#pragma once

namespace Ovl
{
	namespace Graphics
	{
		class Renderer;
	}

	namespace Audio
	{
		class Manager;
	}

	/**
	 * @brief The engine services a scene hands to the connections of its virtual devices, which pass it on to their
	 * callbacks unchanged. Either may be absent (null) while the engine runs without it.
	 */
	struct EngineContext
	{
		Graphics::Renderer * renderer{nullptr};
		Audio::Manager * audioManager{nullptr};
	};
}
