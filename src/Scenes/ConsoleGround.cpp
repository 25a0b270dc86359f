/*
 * Resolves a material name among the standard materials and builds a flat ground from a scene
 * boundary and a material; the two functions share no state, and each reports failure with a null
 * pointer.
 */
#include "ConsoleGround.hpp"

#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/RasterizationOptions.hpp"
#include "Graphics/Renderable/BasicGroundResource.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		/** @brief The cells per side of the console's flat ground. */
		constexpr uint32_t ConsoleGroundDivision{8};
	}

	std::shared_ptr< Graphics::Material::Interface >
	findConsoleMaterial (Resources::Manager & resources, const std::string & name)
	{
		auto * materials = resources.container< Graphics::Material::StandardResource >();

		if ( materials == nullptr )
		{
			return nullptr;
		}

		// Tested before the existence check, so this name gives the container's default even if a
		// material is itself called "default".
		if ( name == "default" )
		{
			return materials->getResource(Resources::Default, true);
		}

		if ( !materials->isResourceExists(name) )
		{
			return nullptr;
		}

		return materials->getResource(name, true);
	}

	std::shared_ptr< Graphics::Renderable::BasicGroundResource >
	makeConsoleGround (Resources::Manager & resources, float boundary, const std::shared_ptr< Graphics::Material::Interface > & material)
	{
		auto ground = std::make_shared< Graphics::Renderable::BasicGroundResource >(resources, ConsoleGroundName);
		const float side = 2.0F * boundary;

		// A boundary of 100 gives a side of 200, so 8 cells of 25 each and 200 texture repeats,
		// one per unit of length.
		if ( !ground->load(side, ConsoleGroundDivision, material, Graphics::RasterizationOptions{}, side) )
		{
			return nullptr;
		}

		return ground;
	}
}
