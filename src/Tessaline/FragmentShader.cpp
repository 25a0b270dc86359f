/*
 * Builds the fragment stage's declarations: inputs mirrored from the preceding stage, plus colour
 * outputs. Connecting to a generated stage copies its outputs and blocks into this shader, and
 * source generation later writes them out. In heightfield mode, connecting to a vertex or mesh
 * stage renames the interpolated frame inputs, and generation then defines the original names as
 * constants computed per pixel. The mode flag must therefore hold the same value during both
 * steps. Two further functions produce GLSL helpers for converting between linear and sRGB
 * colours.
 */
#include "FragmentShader.hpp"

#include <array>
#include <string_view>

#include "GeometryShader.hpp"
#include "MeshShader.hpp"
#include "StageConnection.hpp"
#include "StageInterfaceLists.hpp"
#include "TesselationShaders.hpp"
#include "VertexShader.hpp"

namespace Ovl::Tessaline
{
	namespace
	{
		struct HeightfieldFrameOverride
		{
			// The name of the incoming stage output, and also of the constant that replaces it in
			// the shader body.
			std::string_view frameName;
			// The name the input is declared under instead, which leaves frameName free for the
			// constant.
			const char * heightfieldName;
			const char * type;
			// May use the hfPixelNormal, hfPixelTangent and hfPixelBinormal constants written
			// during generation; hfPixelToWorld and hfPixelToView must already be in scope in the
			// shader.
			const char * expression;
		};

		constexpr std::array< HeightfieldFrameOverride, 9 > HeightfieldFrameOverrides{{
			{"svNormalWorldSpace", "hfvNormalWorldSpace", "vec3", "hfPixelToWorld * hfPixelNormal"},
			{"svTangentWorldSpace", "hfvTangentWorldSpace", "vec3", "hfPixelToWorld * hfPixelTangent"},
			{"svBinormalWorldSpace", "hfvBinormalWorldSpace", "vec3", "hfPixelToWorld * hfPixelBinormal"},
			{"svNormalViewSpace", "hfvNormalViewSpace", "vec3", "normalize(hfPixelToView * hfPixelNormal)"},
			{"svTangentViewSpace", "hfvTangentViewSpace", "vec3", "normalize(hfPixelToView * hfPixelTangent)"},
			{"svBinormalViewSpace", "hfvBinormalViewSpace", "vec3", "normalize(hfPixelToView * hfPixelBinormal)"},
			{"svWorldTBNMatrix", "hfvWorldTBNMatrix", "mat3", "mat3(normalize(hfPixelToWorld * hfPixelTangent), normalize(hfPixelToWorld * hfPixelBinormal), normalize(hfPixelToWorld * hfPixelNormal))"},
			{"svViewTBNMatrix", "hfvViewTBNMatrix", "mat3", "transpose(mat3(normalize(hfPixelToView * hfPixelTangent), normalize(hfPixelToView * hfPixelBinormal), normalize(hfPixelToView * hfPixelNormal)))"},
			{"svTangentToWorld", "hfvTangentToWorldMatrix", "mat3", "hfPixelToView * mat3(hfPixelTangent, hfPixelBinormal, hfPixelNormal)"}
		}};

		// The returned pointer refers to the constant table, so it stays valid for the whole run.
		const HeightfieldFrameOverride *
		findOverride (std::string_view name) noexcept
		{
			for ( const auto & row : HeightfieldFrameOverrides )
			{
				if ( row.frameName == name )
				{
					return &row;
				}
			}

			return nullptr;
		}
	}

	bool
	FragmentShader::declare (const Declaration::StageInput & declaration)
	{
		return StageInterface::declareNamed(TracerTag, m_stageInputs, declaration, "The stage input is invalid for code generation !", "A stage input declaration named '");
	}

	bool
	FragmentShader::declare (const Declaration::InputBlock & declaration)
	{
		return StageInterface::declareBlock(TracerTag, m_inputBlocks, declaration, "The input block is invalid for code generation !", "An input block declaration named '");
	}

	bool
	FragmentShader::declare (const Declaration::OutputFragment & declaration)
	{
		return StageInterface::declareNamed(TracerTag, m_outputFragments, declaration, "The output fragment is invalid for code generation !", "An output fragment declaration named '");
	}

	bool
	FragmentShader::connectFromPreviousShader (const VertexShader & previous)
	{
		return this->connectFromPerVertexStage(previous);
	}

	bool
	FragmentShader::connectFromPreviousShader (const MeshShader & previous)
	{
		return this->connectFromPerVertexStage(previous);
	}

	bool
	FragmentShader::connectFromPerVertexStage (const AbstractVertexStage & previous)
	{
		// Refused before anything is declared, so a failed call leaves the inputs as they were.
		if ( !previous.isGenerated() )
		{
			TraceError{TracerTag} << "The " << to_cstring(previous.type()) << " '" << previous.name() << "' is not generated !";

			return false;
		}

		// A stage without outputs is accepted here, whereas the tesselation and geometry overloads
		// warn and return false.
		for ( const auto & output : previous.stageOutputs() )
		{
			const auto * row = m_heightfieldPixelFrame ? findOverride(output.name()) : nullptr;

			if ( row != nullptr )
			{
				// Only the name changes. Location, type, interpolation and array size stay those
				// of the output, because stages are matched by location. The result is dropped, so
				// a rejected input does not make the connection fail.
				static_cast< void >(this->declare(Declaration::StageInput{output.location(), output.type(), row->heightfieldName, output.interpolation(), output.arraySize()}));
				// Remembers which constants to write, so that generation defines only names the
				// previous stage really supplied.
				m_heightfieldOverriddenNames.emplace_back(row->frameName);
			}
			else
			{
				static_cast< void >(this->declare(Declaration::StageInput{output.location(), output.type(), output.name(), output.interpolation(), output.arraySize()}));
			}
		}

		for ( const auto & block : previous.outputBlocks() )
		{
			static_cast< void >(this->declare(Declaration::InputBlock{block}));
		}

		return true;
	}

	bool
	FragmentShader::connectFromPreviousShader (const TesselationEvaluationShader & previous)
	{
		if ( !previous.isGenerated() )
		{
			TraceError{TracerTag} << "The tesselation evaluation shader '" << previous.name() << "' is not generated !";

			return false;
		}

		if ( previous.stageOutputs().empty() && previous.outputBlocks().empty() )
		{
			TraceWarning{TracerTag} << "The tesselation evaluation shader '" << previous.name() << "' has no output declaration !";

			return false;
		}

		// No frame names are looked up in this overload, so the heightfield replacement applies to
		// vertex and mesh stages only.
		StageConnection::relay(*this, previous.stageOutputs(), previous.outputBlocks());

		return true;
	}

	bool
	FragmentShader::connectFromPreviousShader (const GeometryShader & previous)
	{
		if ( !previous.isGenerated() )
		{
			TraceError{TracerTag} << "The geometry shader '" << previous.name() << "' is not generated !";

			return false;
		}

		if ( previous.stageOutputs().empty() && previous.outputBlocks().empty() )
		{
			TraceWarning{TracerTag} << "The geometry shader '" << previous.name() << "' has no output declaration !";

			return false;
		}

		StageConnection::relay(*this, previous.stageOutputs(), previous.outputBlocks());

		return true;
	}

	bool
	FragmentShader::onSourceCodeGeneration (Generator::Abstract &, std::stringstream & code, std::string & topInstructions, std::string &)
	{
		if ( m_heightfieldPixelFrame )
		{
			// The tangent (y, -x, 0) is perpendicular to the normal, since x*y - y*x is 0. A
			// normal of (0, 1, 0) gives the tangent (1, 0, 0) and the binormal (0, 0, -1). The
			// normal needs a nonzero x or y, because normalize() has no defined result for a zero
			// vector.
			std::string frame =
				"\t/* Heightfield surface: the frame of this pixel, from the normal clipmap. */\n"
				"\tconst vec3 hfPixelNormal = hfPixelNormalAt(hfPixelXZ);\n"
				"\tconst vec3 hfPixelTangent = normalize(vec3(hfPixelNormal.y, -hfPixelNormal.x, 0.0));\n"
				"\tconst vec3 hfPixelBinormal = cross(hfPixelNormal, hfPixelTangent);\n";

			for ( const auto & name : m_heightfieldOverriddenNames )
			{
				if ( const auto * row = findOverride(name) )
				{
					// Writes, for example, "const vec3 svNormalWorldSpace = hfPixelToWorld *
					// hfPixelNormal;".
					frame += std::string{"\tconst "} + row->type + ' ' + name + " = " + row->expression + ";\n";
				}
			}

			// Inserted at the front because the top instructions already collected may read these
			// constants, and GLSL requires a declaration before its use.
			topInstructions.insert(0, frame + '\n');
		}

		generateDeclarations(code, m_stageInputs, "Stage inputs (From previous stage)");
		generateDeclarations(code, m_inputBlocks, "Input blocks (From previous stage)");
		generateDeclarations(code, m_outputFragments, "Output fragments (Fragment shader only)");

		return true;
	}

	void
	FragmentShader::onGetDeclarationStats (std::stringstream & stats) const
	{
		stats <<
			"Fragment shader input declarations : \n"
			" - Stage input : " << m_stageInputs.size() << "\n"
			" - Input block : " << m_inputBlocks.size() << "\n"
			"Fragment shader output declarations : \n"
			" - Output fragment (FS) : " << m_outputFragments.size() << "\n";
	}

	Declaration::Function
	FragmentShader::generateToSRGBColorFunction ()
	{
		Declaration::Function function{"toSRGBColor", "vec4"};
		function.addInParameter("vec4", "linearRGB", true);
		// Each channel takes the linear segment below 0.0031308 and the power curve from there on:
		// 0.002 becomes about 0.0258 and 0.5 about 0.735. The boolean mix() selects rather than
		// blends, so an undefined pow() of a negative channel is discarded. Alpha passes through
		// unchanged.
		function.addInstruction(
			"\tbvec3 cutoff = lessThan(linearRGB.rgb, vec3(0.0031308));\n"
			"\tvec3 higher = vec3(1.055) * pow(linearRGB.rgb, vec3(1.0 / 2.4)) - vec3(0.055);\n"
			"\tvec3 lower = linearRGB.rgb * vec3(12.92);\n\n"
			"\treturn vec4(mix(higher, lower, cutoff), linearRGB.a);\n");

		return function;
	}

	Declaration::Function
	FragmentShader::generateToLinearColorFunction ()
	{
		Declaration::Function function{"toLinearColor", "vec4"};
		function.addInParameter("vec4", "sRGB", true);
		// The inverse of toSRGBColor: its threshold 0.04045 is about 12.92 * 0.0031308, the same
		// point seen from the encoded side. An encoded 0.5 becomes about 0.214, and alpha is again
		// untouched.
		function.addInstruction(
			"\tbvec3 cutoff = lessThan(sRGB.rgb, vec3(0.04045));\n"
			"\tvec3 higher = pow((sRGB.rgb + vec3(0.055)) / vec3(1.055), vec3(2.4));\n"
			"\tvec3 lower = sRGB.rgb / vec3(12.92);\n\n"
			"\treturn vec4(mix(higher, lower, cutoff), sRGB.a);\n");

		return function;
	}
}
