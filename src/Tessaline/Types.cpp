/*
 * Looks up a stage's name or file extension by using the enum value as an index into one of two
 * fixed tables.
 */
#include "Types.hpp"

#include <array>
#include <cstddef>

namespace Ovl::Tessaline
{
	namespace
	{
		// Both tables follow the order of the ShaderType values, so a new stage needs an entry in
		// each.
		constexpr std::array< const char *, 9 > Names{
			nullptr, "VertexShader", "TesselationControlShader", "TesselationEvaluationShader", "GeometryShader",
			"FragmentShader", "ComputeShader", "TaskShader", "MeshShader"
		};

		constexpr std::array< const char *, 9 > Extensions{nullptr, "vert", "tesc", "tese", "geom", "frag", "comp", "task", "mesh"};
	}

	const char *
	to_cstring (ShaderType type) noexcept
	{
		const auto index = static_cast< size_t >(type);

		return index < Names.size() ? Names[index] : nullptr;
	}

	const char *
	getShaderFileExtension (ShaderType type) noexcept
	{
		const auto index = static_cast< size_t >(type);

		return index < Extensions.size() ? Extensions[index] : nullptr;
	}
}
