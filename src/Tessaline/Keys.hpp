/*
 * Fixes the identifiers that separately written pieces of GLSL use to refer to the same variable
 * or sampler. One piece declares a name and another pastes it into its own text, so changing a
 * string here changes both sides together, but not a piece that spells the name out itself. The
 * constants are plain character pointers: compare them by content rather than with ==, and turn
 * one into a std::string before joining two with +.
 */
#pragma once

/* Names shared by the shader generators, the materials and the vertex stage. */

namespace Ovl::Tessaline::Keys::ShaderVariable
{
	// The tangent frame program writes this same name as a literal in its geometry and fragment
	// stages, so a change here has to be repeated there.
	static constexpr auto PrimaryVertexColor{"svPrimaryVertexColor"};
	static constexpr auto WorldTBNMatrix{"svWorldTBNMatrix"};
	static constexpr auto ViewTBNMatrix{"svViewTBNMatrix"};
	// The string does not end in "Matrix" as the constant does; search the generated GLSL for the
	// string.
	static constexpr auto TangentToWorldMatrix{"svTangentToWorld"};
	// The 2D and 3D names differ, as do the suffixes 0 and 1, so all four coordinates can be
	// declared in one stage.
	static constexpr auto Primary2DTextureCoordinates{"sv2DTexCoord0"};
	static constexpr auto Primary3DTextureCoordinates{"sv3DTexCoord0"};
	static constexpr auto Secondary2DTextureCoordinates{"sv2DTexCoord1"};
	static constexpr auto Secondary3DTextureCoordinates{"sv3DTexCoord1"};
	static constexpr auto ModelViewProjectionMatrix{"svModelViewProjectionMatrix"};
	static constexpr auto ModelViewMatrix{"svModelViewMatrix"};
	static constexpr auto NormalMatrix{"svNormalMatrix"};
	static constexpr auto SpriteModelMatrix{"svSpriteModelMatrix"};
	static constexpr auto MDIModelMatrix{"svMDIModelMatrix"};
	static constexpr auto InstanceModelMatrix{"svInstanceModelMatrix"};
	static constexpr auto ClipPositionCurrent{"svClipPositionCurrent"};
	static constexpr auto ClipPositionPrevious{"svClipPositionPrevious"};
	static constexpr auto PositionWorldSpace{"svPositionWorldSpace"};
	// The ambient pass takes the xyz of this variable as the vector from the camera to the
	// fragment, which holds because the camera is the origin of view space.
	static constexpr auto PositionViewSpace{"svPositionViewSpace"};
	static constexpr auto PositionTextureSpace{"svPositionTextureSpace"};
	static constexpr auto TangentWorldSpace{"svTangentWorldSpace"};
	static constexpr auto TangentViewSpace{"svTangentViewSpace"};
	static constexpr auto BinormalWorldSpace{"svBinormalWorldSpace"};
	static constexpr auto BinormalViewSpace{"svBinormalViewSpace"};
	// The ambient pass normalises this before use, since interpolation between vertices shortens a
	// unit vector.
	static constexpr auto NormalWorldSpace{"svNormalWorldSpace"};
	static constexpr auto NormalViewSpace{"svNormalViewSpace"};
	static constexpr auto ModelScale{"svModelScale"};
	static constexpr auto RestPositionModelSpace{"svRestPositionModelSpace"};
	// A GLSL built-in, which a vertex stage writes without declaring an output for it.
	static constexpr auto Position{"gl_Position"};
	// The @ cannot occur in a GLSL identifier, so this string serves as a key only and must not be
	// pasted into shader code.
	static constexpr auto PositionAtWorldSpace{"gl_Position@WorldSpace"};
}

/* The sampler uniforms of the standard material's channels. */
namespace Ovl::Tessaline::Keys::Uniform
{
	// Every string in this group must stay distinct, because a stage cannot declare two uniforms
	// under one name.
	static constexpr auto SpecularSampler{"uSpecularSampler"};
	static constexpr auto AlbedoSampler{"uAlbedoSampler"};
	static constexpr auto AutoIlluminationSampler{"uAutoIlluminationSampler"};
	static constexpr auto OpacitySampler{"uOpacitySampler"};
	static constexpr auto NormalSampler{"uNormalSampler"};
	static constexpr auto HeightSampler{"uHeightSampler"};
	static constexpr auto ReflectionSampler{"uReflectionSampler"};
	static constexpr auto RefractionSampler{"uRefractionSampler"};
	static constexpr auto RoughnessSampler{"uRoughnessSampler"};
	static constexpr auto MetalnessSampler{"uMetalnessSampler"};
	static constexpr auto AmbientOcclusionSampler{"uAmbientOcclusionSampler"};
	// The clear coat has separate samplers for its amount, its roughness and its normal, apart
	// from those of the surface below.
	static constexpr auto ClearCoatSampler{"uClearCoatSampler"};
	static constexpr auto ClearCoatRoughnessSampler{"uClearCoatRoughnessSampler"};
	static constexpr auto SubsurfaceSampler{"uSubsurfaceSampler"};
	static constexpr auto SubsurfaceThicknessSampler{"uSubsurfaceThicknessSampler"};
	static constexpr auto SheenSampler{"uSheenSampler"};
	static constexpr auto AnisotropySampler{"uAnisotropySampler"};
	static constexpr auto TransmissionSampler{"uTransmissionSampler"};
	static constexpr auto IridescenceSampler{"uIridescenceSampler"};
	static constexpr auto ClearCoatNormalSampler{"uClearCoatNormalSampler"};
	static constexpr auto ReflectivityMapSampler{"uReflectivityMapSampler"};
	static constexpr auto SpecularColorSampler{"uSpecularColorSampler"};
	static constexpr auto IridescenceThicknessSampler{"uIridescenceThicknessSampler"};
	static constexpr auto VolumeThicknessSampler{"uVolumeThicknessSampler"};
	static constexpr auto SheenRoughnessSampler{"uSheenRoughnessSampler"};
	/* The image a full-screen program reads: the frame entering the direct post-processing program. */
	static constexpr auto PrimarySampler{"uPrimarySampler"};
}
