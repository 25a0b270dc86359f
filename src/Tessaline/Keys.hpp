#pragma once

/* Names shared by the shader generators, the materials and the vertex stage. */

namespace Ovl::Tessaline::Keys::ShaderVariable
{
	static constexpr auto PrimaryVertexColor{"svPrimaryVertexColor"};
	static constexpr auto WorldTBNMatrix{"svWorldTBNMatrix"};
	static constexpr auto ViewTBNMatrix{"svViewTBNMatrix"};
	static constexpr auto TangentToWorldMatrix{"svTangentToWorld"};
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
	static constexpr auto PositionViewSpace{"svPositionViewSpace"};
	static constexpr auto PositionTextureSpace{"svPositionTextureSpace"};
	static constexpr auto TangentWorldSpace{"svTangentWorldSpace"};
	static constexpr auto TangentViewSpace{"svTangentViewSpace"};
	static constexpr auto BinormalWorldSpace{"svBinormalWorldSpace"};
	static constexpr auto BinormalViewSpace{"svBinormalViewSpace"};
	static constexpr auto NormalWorldSpace{"svNormalWorldSpace"};
	static constexpr auto NormalViewSpace{"svNormalViewSpace"};
	static constexpr auto ModelScale{"svModelScale"};
	static constexpr auto RestPositionModelSpace{"svRestPositionModelSpace"};
	static constexpr auto Position{"gl_Position"};
	static constexpr auto PositionAtWorldSpace{"gl_Position@WorldSpace"};
}
