#pragma once

#include <memory>
#include <string>

namespace Ovl
{
	namespace Resources
	{
		class Manager;
	}

	namespace Graphics::Material
	{
		class Interface;
	}

	namespace Graphics::Renderable
	{
		class BasicGroundResource;
	}
}

namespace Ovl::Scenes
{
	/** @brief The name of the flat ground that the scene console commands lay. */
	constexpr auto ConsoleGroundName{"ConsoleGround"};

	/**
	 * @brief The standard material a console command names: the container's default one for "default", else the one of
	 * that name when the container holds or declares it (queued for loading). Null for a name the container does not
	 * know (rather than the default material the container would give), or without a container. Main thread.
	 */
	[[nodiscard]]
	std::shared_ptr< Graphics::Material::Interface > findConsoleMaterial (Resources::Manager & resources, const std::string & name);

	/**
	 * @brief The console's flat ground for a scene boundary b: a square of side 2b centred on the origin (the whole
	 * scene), 8 cells per side, texture coordinates repeated 2b times, outside any container. Null when the grid
	 * cannot be built. Main thread.
	 */
	[[nodiscard]]
	std::shared_ptr< Graphics::Renderable::BasicGroundResource > makeConsoleGround (Resources::Manager & resources, float boundary, const std::shared_ptr< Graphics::Material::Interface > & material);
}
