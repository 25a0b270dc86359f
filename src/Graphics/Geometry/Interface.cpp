#include "Interface.hpp"

#include <array>
#include <utility>

namespace Ovl::Graphics::Geometry
{
	std::string
	getFlagsString (uint32_t flags)
	{
		constexpr std::array< std::pair< uint32_t, const char * >, 15 > Names{{
			{EnableNormal, "EnableNormal"}, {EnableTangentSpace, "EnableTangentSpace"},
			{EnablePrimaryTextureCoordinates, "EnablePrimaryTextureCoordinates"}, {EnableSecondaryTextureCoordinates, "EnableSecondaryTextureCoordinates"},
			{EnableVertexColor, "EnableVertexColor"}, {EnableInfluence, "EnableInfluence"}, {EnableWeight, "EnableWeight"},
			{Enable3DPrimaryTextureCoordinates, "Enable3DPrimaryTextureCoordinates"}, {Enable3DSecondaryTextureCoordinates, "Enable3DSecondaryTextureCoordinates"},
			{EnableDynamicVertexBuffer, "EnableDynamicVertexBuffer"}, {EnableAbsolutePosition, "EnableAbsolutePosition"},
			{EnablePrimitiveRestart, "EnablePrimitiveRestart"}, {EnableHeightfieldSurface, "EnableHeightfieldSurface"},
			{EnableMeshShadingSurface, "EnableMeshShadingSurface"}, {EnableOceanSurface, "EnableOceanSurface"}
		}};

		std::string text;

		for ( const auto & [bit, name] : Names )
		{
			text += std::string{name} + " : " + ((flags & bit) != 0 ? "yes" : "no") + "\n";
		}

		return text;
	}
}
